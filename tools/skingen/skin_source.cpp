/*
 * Turns structure XML into finished skin XML by way of an element tree. A parsed tree is expanded
 * recursively into a new one: shorthand elements become layouts and controls, and placeholders in
 * copied attributes are resolved on the way. The name checks and the serializer are meant for that
 * expanded tree. The text table remembers which entries were read, so its list of unused texts
 * means something only after all expansion is done. Item lists point into the tree they were
 * collected from, which must therefore outlive them. Faults are raised as GenerationError, which
 * ends the run.
 */
#include "tools/skingen/skin_source.h"

#include "platform/ini_file.h"

#include <QFile>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <fstream>
#include <sstream>

namespace skingen {

namespace {

// The program reads catalogue texts into 200-byte buffers; the skin must carry the same bytes.
constexpr std::size_t CATALOGUE_BUFFER = 200;
// Sizes in px. Row and Rows share the row height, so a stack always fits its rows; Group uses the
// row padding both as its gap and in its width sum, so those two must stay the same value.
constexpr int ROW_HEIGHT = 25;
constexpr int ROW_PADDING = 8;
constexpr int FIELD_PADDING = 4;
constexpr int SWITCH_BUTTON_WIDTH = 44;
constexpr int SWITCH_WIDTH = 160;

// Strips the carriage return as well, because the table is read in binary mode and CRLF lines keep
// theirs. Text made only of blanks gives an empty string.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string ToStd(const QStringView text) {
    return text.toString().toStdString();
}

// The whole text must be a number: "120" passes, while "120px" stops after 3 of 5 characters and
// is refused. Negative values, and the exceptions stoi throws for non-numbers and overflow, all
// end at the one throw below, which sits outside the try so that it is not swallowed.
int ParseWidth(const std::string& text, const std::string& where) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size() && value >= 0) {
            return value;
        }
    } catch (...) {
    }
    throw GenerationError{where + ": \"" + text + "\" is not a width in px"};
}

// State shared by one file's expansion. The two widths are defaults from the root element; 0 means
// none was given, and a Field that relies on it then fails its width check.
struct Context {
    const ItemLists& lists;
    TextSource& texts;
    std::string file;
    int fieldWidth = 0;
    int labelWidth = 0;
};

// Declared early because fields and containers expand their children through it while it calls
// them in turn.
std::unique_ptr<Element> ExpandElement(const Element& source, Context& context);

// Called on children that are already expanded, so a Field or Switch inside a Group has its layout
// width by then. Other elements must state one themselves.
int WidthOf(const Element& element, const std::string& where) {
    const std::string* width = element.Attribute("width");
    if (width == nullptr) {
        throw GenerationError{where + ": <" + element.name +
                              "> inside a Group needs a width to size the group"};
    }
    return ParseWidth(*width, where);
}

// Skipped keys are not even resolved, so a placeholder in one is neither checked nor counted as
// used here. Values go through SetAttribute, so one that the target already has is replaced.
void CopyAttributes(const Element& source, Element& target, Context& context,
                    const std::set<std::string>& skip) {
    for (const auto& [key, value] : source.attributes) {
        if (skip.count(key) == 0) {
            target.SetAttribute(
                key, context.texts.Resolve(value, context.file + " <" + source.name + ">"));
        }
    }
}

std::unique_ptr<Element> MakeElement(const std::string& name) {
    auto element = std::make_unique<Element>();
    element->name = name;
    return element;
}

// Builds a HorizontalLayout holding a Label and then the control. That order matters:
// CheckFieldNames accepts a control without accessiblename only when a label stands directly
// before it.
std::unique_ptr<Element> ExpandField(const Element& source, Context& context) {
    const std::string* key = source.Attribute("key");
    const std::string* kind = source.Attribute("kind");
    const std::string where = context.file + " <Field" + (key ? " key=\"" + *key + "\"" : "") + ">";
    if (key == nullptr || key->empty() || kind == nullptr) {
        throw GenerationError{where + ": a Field needs key and kind"};
    }
    if (*kind != "Edit" && *kind != "Combo") {
        throw GenerationError{where + ": kind must be Edit or Combo, not " + *kind};
    }
    // The Field's own widths win over the root's defaults. They are parsed as written, without
    // resolving placeholders, so they must be plain numbers.
    const int width = source.Attribute("width") ? ParseWidth(*source.Attribute("width"), where)
                                                : context.fieldWidth;
    const int labelWidth = source.Attribute("labelwidth")
                               ? ParseWidth(*source.Attribute("labelwidth"), where)
                               : context.labelWidth;
    // With neither an own width nor a root default this compares 0 with 0 and fails too, so a
    // missing width cannot slip through as an empty field.
    if (width <= labelWidth) {
        throw GenerationError{where + ": the field is not wider than its label"};
    }
    // The label ID falls back to the key, so key="Login" without a label reads [label] Login. With
    // labeltext given, that entry is not looked up and does not count as used.
    const std::string labelId = source.Attribute("label") ? *source.Attribute("label") : *key;
    // A label that the program retitles starts with the text the program gives it.
    const std::string labelText = source.Attribute("labeltext")
                                      ? context.texts.Resolve(*source.Attribute("labeltext"), where)
                                      : context.texts.Resolve("{{label:" + labelId + "}}", where);

    auto field = MakeElement("HorizontalLayout");
    field->SetAttribute("width", std::to_string(width));
    field->SetAttribute("childpadding", std::to_string(FIELD_PADDING));
    auto label = MakeElement("Label");
    if (const std::string* labelName = source.Attribute("labelname")) {
        label->SetAttribute("name", *labelName);
    }
    label->SetAttribute("text", labelText);
    label->SetAttribute("tooltip", labelText);
    label->SetAttribute("width", std::to_string(labelWidth));
    field->children.push_back(std::move(label));

    auto control = MakeElement(*kind);
    control->SetAttribute("name", *key);
    // The keys listed here steer the expansion and must not reach the control. Anything else,
    // password included, is passed on with its placeholders resolved.
    CopyAttributes(
        source, *control, context,
        {"key", "kind", "label", "labeltext", "labelname", "list", "width", "labelwidth"});
    // A password field gets the default reveal text unless the source sets its own, which
    // CopyAttributes has already copied.
    if (const std::string* password = source.Attribute("password");
        password != nullptr && *password == "true" && !source.Attribute("revealtext")) {
        control->SetAttribute("revealtext",
                              context.texts.Resolve("{{text:password.reveal}}", where));
    }
    if (const std::string* list = source.Attribute("list")) {
        if (*kind != "Combo") {
            throw GenerationError{where + ": only a Combo takes a list"};
        }
        const auto it = context.lists.find(*list);
        if (it == context.lists.end()) {
            throw GenerationError{where + ": no item list \"" + *list + "\" in lists.xml"};
        }
        // Each use expands the shared items into fresh elements, so every Combo owns its children
        // and the list can serve several fields. List items come before the Field's own Item
        // children.
        for (const Element* item : it->second) {
            control->children.push_back(ExpandElement(*item, context));
        }
    }
    for (const auto& child : source.children) {
        if (child->name != "Item" || *kind != "Combo") {
            throw GenerationError{where + ": a Field holds only the Items of a Combo"};
        }
        control->children.push_back(ExpandElement(*child, context));
    }
    field->children.push_back(std::move(control));
    return field;
}

// The caption is used three times: as the label's text and as the tooltip of both parts. The outer
// layout always gets a width, which lets a Switch stand in a Group without stating one.
std::unique_ptr<Element> ExpandSwitch(const Element& source, Context& context) {
    const std::string* name = source.Attribute("name");
    const std::string* labelId = source.Attribute("label");
    const std::string where = context.file + " <Switch>";
    if (name == nullptr || labelId == nullptr) {
        throw GenerationError{where + ": a Switch needs name and label"};
    }
    const std::string caption = context.texts.Resolve("{{label:" + *labelId + "}}", where);
    auto box = MakeElement("HorizontalLayout");
    box->SetAttribute("width", source.Attribute("width") ? *source.Attribute("width")
                                                         : std::to_string(SWITCH_WIDTH));
    box->SetAttribute("childpadding", "6");
    auto button = MakeElement("Button");
    button->SetAttribute("name", *name);
    // Off until the terminal's channel mask is read; the click swaps disable and enable.
    button->SetAttribute("bkimage", "ch_disable.png");
    // Screen readers see a check box that is checked while the image is the "enable" one.
    button->SetAttribute("checkedimage", "enable");
    button->SetAttribute("width", std::to_string(SWITCH_BUTTON_WIDTH));
    button->SetAttribute("tooltip", caption);
    box->children.push_back(std::move(button));
    auto label = MakeElement("Label");
    label->SetAttribute("text", caption);
    label->SetAttribute("tooltip", caption);
    box->children.push_back(std::move(label));
    return box;
}

// Copies an element under a possibly different name and expands its children. It is the common
// base of Row, Rows and Group, and also handles every element that is not shorthand, including
// Item.
std::unique_ptr<Element> ExpandContainer(const Element& source, Context& context,
                                         const std::string& name) {
    auto target = MakeElement(name);
    CopyAttributes(source, *target, context, {});
    for (const auto& child : source.children) {
        target->children.push_back(ExpandElement(*child, context));
    }
    return target;
}

// Dispatches on the source name. Derived sizes are set after ExpandContainer has copied the
// attributes, so they override a height or width written in the source.
std::unique_ptr<Element> ExpandElement(const Element& source, Context& context) {
    const std::string where = context.file + " <" + source.name + ">";
    if (source.name == "Field") {
        return ExpandField(source, context);
    }
    if (source.name == "Switch") {
        return ExpandSwitch(source, context);
    }
    if (source.name == "Row") {
        auto row = ExpandContainer(source, context, "HorizontalLayout");
        row->SetAttribute("height", std::to_string(ROW_HEIGHT));
        // Unlike the height, the padding is only a default, and a row may choose its own.
        if (!row->Attribute("childpadding")) {
            row->SetAttribute("childpadding", std::to_string(ROW_PADDING));
        }
        return row;
    }
    if (source.name == "Rows") {
        // Counted on the source children, because after expansion a Row is a HorizontalLayout and
        // could no longer be recognized. Three rows give a height of 3 * 25 = 75.
        int rows = 0;
        for (const auto& child : source.children) {
            if (child->name != "Row") {
                throw GenerationError{where + ": Rows holds only Row elements"};
            }
            ++rows;
        }
        auto stack = ExpandContainer(source, context, "VerticalLayout");
        stack->SetAttribute("height", std::to_string(rows * ROW_HEIGHT));
        return stack;
    }
    if (source.name == "Group") {
        auto group = ExpandContainer(source, context, "HorizontalLayout");
        // Forced rather than defaulted, because the width sum below counts on exactly this gap.
        group->SetAttribute("childpadding", std::to_string(ROW_PADDING));
        // A flexible group takes what its row leaves over instead of reserving its width, so
        // an empty one at the end of a row costs nothing.
        if (group->RemoveAttribute("flex")) {
            return group;
        }
        // Child widths plus one gap between neighbours: 200, 160 and 100 give 460 + 2 * 8 = 476.
        int width = 0;
        for (const auto& child : group->children) {
            width += WidthOf(*child, where);
        }
        // An empty group must skip this: size() is unsigned, so size() - 1 would wrap around. Its
        // width stays 0.
        if (!group->children.empty()) {
            width += ROW_PADDING * static_cast<int>(group->children.size() - 1);
        }
        group->SetAttribute("width", std::to_string(width));
        return group;
    }
    return ExpandContainer(source, context, source.name);
}

}  // namespace

// Null means the attribute is absent, which differs from present but empty. The pointer refers
// into the attribute vector, so adding or removing an attribute can invalidate it.
const std::string* Element::Attribute(const std::string& key) const {
    for (const auto& [attributeName, value] : attributes) {
        if (attributeName == key) {
            return &value;
        }
    }
    return nullptr;
}

// An existing attribute keeps its position and a new one goes to the end, so the output order
// follows the order in which attributes were first set.
void Element::SetAttribute(const std::string& key, const std::string& value) {
    for (auto& [attributeName, current] : attributes) {
        if (attributeName == key) {
            current = value;
            return;
        }
    }
    attributes.emplace_back(key, value);
}

bool Element::RemoveAttribute(const std::string& key) {
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        if (it->first == key) {
            // Erasing invalidates the iterator, so the loop must be left at once. One match is
            // enough because keys are unique within an element.
            attributes.erase(it);
            return true;
        }
    }
    return false;
}

// Reads line by line, skipping blank lines and those starting with # or ;. Skipped lines still
// advance the counter, so the numbers in messages match the file.
TextTable TextTable::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw GenerationError{path + ": cannot read the text table"};
    }
    TextTable table;
    table.path_ = path;
    std::string section;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number);
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') {
            continue;
        }
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            section = Trim(trimmed.substr(1, trimmed.size() - 2));
            continue;
        }
        // Only the first equals sign separates, so "a = b=c" gives the key "a" and the text "b=c".
        // An entry before the first section header is refused.
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos || section.empty()) {
            throw GenerationError{where + ": expected key=text inside a [section]"};
        }
        const std::string key = Trim(trimmed.substr(0, equals));
        const std::string text = Trim(trimmed.substr(equals + 1));
        if (key.empty() || text.empty()) {
            throw GenerationError{where + ": empty key or empty text"};
        }
        // emplace does not overwrite, so a false second marks a repeat. The section is part of the
        // key, and the same key may therefore appear in different sections.
        if (!table.texts_.emplace(std::make_pair(section, key), text).second) {
            throw GenerationError{where + ": [" + section + "] " + key + " is given twice"};
        }
    }
    return table;
}

// The returned reference points into the map and stays valid while the table lives and its entries
// are not changed. A failed lookup records no use.
const std::string& TextTable::Get(const std::string& section, const std::string& key) {
    const auto id = std::make_pair(section, key);
    const auto it = texts_.find(id);
    if (it == texts_.end()) {
        throw GenerationError{path_ + ": no text for [" + section + "] " + key};
    }
    used_.insert(id);
    return it->second;
}

// Walks the sorted map, so the result is ordered by section and then key.
std::vector<std::string> TextTable::Unused() const {
    std::vector<std::string> unused;
    for (const auto& [id, text] : texts_) {
        if (used_.count(id) == 0) {
            unused.push_back(id.first + "/" + id.second);
        }
    }
    return unused;
}

// Copies the text between placeholders and appends each replacement. The search always runs on
// value and never on result, so braces inside an inserted text are not expanded again.
std::string TextSource::Resolve(const std::string& value, const std::string& where) {
    std::string result;
    std::size_t pos = 0;
    while (true) {
        const auto open = value.find("{{", pos);
        if (open == std::string::npos) {
            result += value.substr(pos);
            return result;
        }
        const auto close = value.find("}}", open);
        if (close == std::string::npos) {
            throw GenerationError{where + ": unclosed placeholder in \"" + value + "\""};
        }
        result += value.substr(pos, open - pos);
        const std::string inner = value.substr(open + 2, close - open - 2);
        const auto colon = inner.find(':');
        const std::string kind = colon == std::string::npos ? inner : inner.substr(0, colon);
        const std::string id = colon == std::string::npos ? "" : inner.substr(colon + 1);
        // An empty ID, as in {{label:}}, fails this test and ends as an unknown placeholder.
        if ((kind == "label" || kind == "text" || kind == "size") && !id.empty()) {
            result += table_.Get(kind, id);
        } else if (kind == "catalogue") {
            // The last slash separates, so the section itself may contain slashes: "A/B/Key" reads
            // Key from section "A/B". An empty section or key is refused.
            const auto slash = id.rfind('/');
            if (slash == std::string::npos || slash == 0 || slash + 1 == id.size()) {
                throw GenerationError{where +
                                      ": catalogue placeholder needs Section/Key: " + inner};
            }
            const std::string section = id.substr(0, slash);
            const std::string key = id.substr(slash + 1);
            // The default is empty, so a missing entry and one without text both fail below. These
            // reads are not recorded in the text table and do not affect its unused list.
            const std::string text =
                ReadProfileString(cataloguePath_, section, key, "", CATALOGUE_BUFFER);
            if (text.empty()) {
                throw GenerationError{cataloguePath_ + ": no text for [" + section + "] " + key +
                                      " (needed by " + where + ")"};
            }
            result += text;
        } else {
            throw GenerationError{where + ": unknown placeholder {{" + inner + "}}"};
        }
        pos = close + 2;
    }
}

std::unique_ptr<Element> ParseFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw GenerationError{path + ": cannot read"};
    }
    QXmlStreamReader reader(&file);
    std::unique_ptr<Element> root;
    // The chain of elements not yet closed, innermost last. The pointers do not own; each element
    // belongs to its parent or to root. They stay valid while child vectors grow because every
    // element has its own heap allocation.
    std::vector<Element*> open;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            auto element = std::make_unique<Element>();
            element->name = ToStd(reader.name());
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                element->attributes.emplace_back(ToStd(attribute.name()), ToStd(attribute.value()));
            }
            // Taken before the move below leaves element empty.
            Element* raw = element.get();
            if (open.empty()) {
                root = std::move(element);
            } else {
                open.back()->children.push_back(std::move(element));
            }
            open.push_back(raw);
        } else if (reader.isEndElement()) {
            open.pop_back();
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            throw GenerationError{path + ":" + std::to_string(reader.lineNumber()) +
                                  ": text outside attributes: " + ToStd(reader.text())};
        }
    }
    // A parse error also ends the loop, so malformed XML and an empty file are reported here, with
    // the line where the reader stopped.
    if (reader.hasError() || !root) {
        throw GenerationError{path + ":" + std::to_string(reader.lineNumber()) + ": " +
                              reader.errorString().toStdString()};
    }
    return root;
}

// Stores pointers to the Item elements without copying them, so the map must not be used after
// root is destroyed. Requiring the text attribute here is what lets Generate dereference it
// unchecked.
ItemLists CollectLists(const Element& root, const std::string& path) {
    ItemLists lists;
    for (const auto& list : root.children) {
        const std::string* id = list->Attribute("id");
        if (list->name != "List" || id == nullptr) {
            throw GenerationError{path + ": expected <List id=\"...\"> elements"};
        }
        auto& items = lists[*id];
        if (!items.empty()) {
            throw GenerationError{path + ": list \"" + *id + "\" is given twice"};
        }
        for (const auto& item : list->children) {
            if (item->name != "Item" || item->Attribute("text") == nullptr) {
                throw GenerationError{path + ": list \"" + *id + "\" holds only <Item text>"};
            }
            items.push_back(item.get());
        }
    }
    return lists;
}

// Reads the default field widths before expanding any child, since every Field may depend on them.
std::unique_ptr<Element> Expand(const Element& root, const ItemLists& lists, TextSource& texts,
                                const std::string& fileName) {
    Context context{lists, texts, fileName};
    auto copy = std::make_unique<Element>();
    copy->name = root.name;
    copy->attributes = root.attributes;
    if (const std::string* width = root.Attribute("fieldwidth")) {
        context.fieldWidth = ParseWidth(*width, fileName);
    }
    if (const std::string* width = root.Attribute("labelwidth")) {
        context.labelWidth = ParseWidth(*width, fileName);
    }
    // Both attributes serve the generator only. They are dropped before CopyAttributes, so they
    // are neither resolved nor written to the skin.
    copy->RemoveAttribute("fieldwidth");
    copy->RemoveAttribute("labelwidth");
    auto result = MakeElement(copy->name);
    CopyAttributes(*copy, *result, context, {});
    for (const auto& child : root.children) {
        result->children.push_back(ExpandElement(*child, context));
    }
    return result;
}

// Runs on the expanded tree, where a Field has become a label and control pair that passes by
// construction, so it mainly checks controls written out by hand. The previous sibling is tracked
// per container: a label in the parent or in a neighbouring layout does not count.
void CheckFieldNames(const Element& root, const std::string& fileName) {
    const Element* before = nullptr;
    for (const auto& child : root.children) {
        const bool field =
            child->name == "Edit" || child->name == "Combo" || child->name == "RichEdit";
        const bool labelled =
            before != nullptr && (before->name == "Label" || before->name == "Text");
        if (field && !labelled && child->Attribute("accessiblename") == nullptr) {
            const std::string* name = child->Attribute("name");
            throw GenerationError{fileName + ": the " + child->name + " \"" +
                                  (name != nullptr ? *name : std::string()) +
                                  "\" has no label before it and no accessiblename"};
        }
        CheckFieldNames(*child, fileName);
        before = child.get();
    }
}

// Repeats are kept, because finding them is the caller's job. Every element with a name attribute
// is included, so labels named through labelname share the same name space as controls.
void CollectNames(const Element& element, std::vector<std::string>& names) {
    if (const std::string* name = element.Attribute("name")) {
        names.push_back(*name);
    }
    for (const auto& child : element.children) {
        CollectNames(*child, names);
    }
}

namespace {
// Recurses in tree order, writing all attributes of an element before its children, since the
// writer accepts attributes only directly after the start tag.
void WriteElement(QXmlStreamWriter& writer, const Element& element) {
    writer.writeStartElement(QString::fromStdString(element.name));
    for (const auto& [key, value] : element.attributes) {
        writer.writeAttribute(QString::fromStdString(key), QString::fromStdString(value));
    }
    for (const auto& child : element.children) {
        WriteElement(writer, *child);
    }
    writer.writeEndElement();
}
}  // namespace

std::string Serialize(const Element& root) {
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument();
    WriteElement(writer, root);
    writer.writeEndDocument();
    return bytes.toStdString();
}

}  // namespace skingen
