#pragma once

// The skin generator's model: the structure sources (one XML file per skin file) are read into
// a small element tree, the generator's own shorthand elements are expanded into the control
// vocabulary of docs/skin-format.md, and every placeholder is replaced by the text of the
// language being generated.
//
// Placeholders, in any attribute value:
//   {{label:ID}}               the text table's section [label], key ID
//   {{text:ID}}                the text table's section [text], key ID
//   {{size:ID}}                the text table's section [size]: widths that follow the language
//   {{catalogue:Section/Key}}  the message catalogue Language.ini of the language
//
// Shorthand elements:
//   <Field key="K" kind="Edit|Combo" [label="ID"] [labelname="N"] [list="L"] [width] ...>
//       a label and the parameter's control named K; Combo items from the list L of lists.xml
//       and from <Item> children; other attributes go to the control. labeltext="..." gives
//       the label's text directly (with placeholders) instead of [label] ID.
//   <Row [name]>      a 25 px row of fields, left to right
//   <Rows [name]>     rows stacked; its height is 25 px per <Row> child
//   <Group [name] [flex="true"]>  a named part of a row; as wide as what it holds, or with
//                     flex the width its row leaves over
//   <Switch name="N" label="ID"/>  a channel switch: image button and its caption
//
// Field widths come from the root element's attributes fieldwidth and labelwidth (removed from
// the output), or from the Field's own width and labelwidth.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace skingen {

struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<Element>> children;

    [[nodiscard]] const std::string* Attribute(const std::string& key) const;
    void SetAttribute(const std::string& key, const std::string& value);
    bool RemoveAttribute(const std::string& key);
};

// Thrown for every fault in the sources or tables; the message names the file and the text.
struct GenerationError {
    std::string message;
};

// A per-language table of texts: [section] lines and key=value lines. Keys are everything
// before the first '=', with blanks at both ends removed; blanks inside keys are kept.
class TextTable {
public:
    static TextTable Load(const std::string& path);

    // The text, or a GenerationError naming the table and the missing entry. Records the use.
    const std::string& Get(const std::string& section, const std::string& key);
    // The entries never asked for, as "section/key".
    [[nodiscard]] std::vector<std::string> Unused() const;
    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::map<std::pair<std::string, std::string>, std::string> texts_;
    std::set<std::pair<std::string, std::string>> used_;
};

// Where placeholders get their texts.
class TextSource {
public:
    TextSource(TextTable& table, std::string cataloguePath)
        : table_(table), cataloguePath_(std::move(cataloguePath)) {}
    // Replaces every placeholder of value; `where` names the place for error messages.
    [[nodiscard]] std::string Resolve(const std::string& value, const std::string& where);

private:
    TextTable& table_;
    std::string cataloguePath_;
};

// Reads an XML file into a tree (comments and blank text dropped).
[[nodiscard]] std::unique_ptr<Element> ParseFile(const std::string& path);

// The item lists of lists.xml: id to the <Item> elements.
using ItemLists = std::map<std::string, std::vector<const Element*>>;
[[nodiscard]] ItemLists CollectLists(const Element& root, const std::string& path);

// Expands the shorthand of a structure file and resolves its placeholders; the result is plain
// skin vocabulary.
[[nodiscard]] std::unique_ptr<Element> Expand(const Element& root, const ItemLists& lists,
                                              TextSource& texts, const std::string& fileName);

// Screen readers know a field (Edit, Combo, RichEdit) by the label right before it in its
// container, or by its accessiblename; a field with neither is a GenerationError.
void CheckFieldNames(const Element& root, const std::string& fileName);

// Every control name in the tree, in document order.
void CollectNames(const Element& element, std::vector<std::string>& names);

// The tree as UTF-8 XML text with a declaration; attribute values are escaped.
[[nodiscard]] std::string Serialize(const Element& root);

}  // namespace skingen
