#include "platform/dui/dialog_builder.h"

#include <QByteArray>
#include <QFile>
#include <QXmlStreamReader>
#include <functional>
#include <utility>
#include <vector>

#include "platform/dui/control.h"
#include "platform/dui/control_private.h"
#include "platform/dui/paint_manager.h"

namespace dui {

namespace {

// Deeper nesting than any real skin has is taken for a broken file.
constexpr int MAX_DEPTH = 64;
constexpr qint64 MAX_FILE_SIZE = 16 * 1024 * 1024;
constexpr qint64 READ_PIECE = 64 * 1024;

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The match is exact and case-sensitive, so "button" is as unknown as a misspelt name. Null is no
// error here: Element then turns to the callback. The table is built once, on the first call.
Control* MakeKnown(QStringView element) {
    static const std::vector<std::pair<QLatin1StringView, std::function<Control*()>>> KNOWN = {
        {QLatin1StringView("Control"), [] { return new Control(); }},
        {QLatin1StringView("Container"), [] { return new Container(); }},
        {QLatin1StringView("VerticalLayout"), [] { return new VerticalLayout(); }},
        {QLatin1StringView("HorizontalLayout"), [] { return new HorizontalLayout(); }},
        {QLatin1StringView("GroupBox"), [] { return new GroupBox(); }},
        {QLatin1StringView("TabLayout"), [] { return new TabLayout(); }},
        {QLatin1StringView("Button"), [] { return new Button(); }},
        {QLatin1StringView("Option"), [] { return new Option(); }},
        {QLatin1StringView("Label"), [] { return new Label(); }},
        {QLatin1StringView("Text"), [] { return new Text(); }},
        {QLatin1StringView("Edit"), [] { return new Edit(); }},
        {QLatin1StringView("Combo"), [] { return new Combo(); }},
        {QLatin1StringView("RichEdit"), [] { return new RichEdit(); }},
    };
    for (const auto& [name, make] : KNOWN) {
        if (element == name) {
            return make();
        }
    }
    return nullptr;
}

// Attributes that need the element's children first.
bool IsDeferred(const std::string& name) {
    return name == "select" || name == "selectedid";
}

// Serves one document: the reader's position and failed_ are shared by the whole recursion, and
// once failed_ is set each level on the way up discards its own control and returns null.
class Build {
public:
    Build(QXmlStreamReader& xml, IDialogBuilderCallback* callback)
        : xml_(xml), callback_(callback) {}

    // Builds the element the reader is on, with its children, into parent (may be null). Leaves
    // the reader on the element's end. Null for a skipped element or a broken file (failed()).
    Control* Element(int depth, Container* parent) {
        // Bounds the recursion, and so the stack. A root inside Window starts at depth 1 and a
        // bare root at 0; depth 64 is still built, 65 fails the whole document.
        if (depth > MAX_DEPTH) {
            failed_ = true;
            return nullptr;
        }
        // Name and attributes are copied now because the reader holds them only for the current
        // element, and both are needed after it has moved on.
        const QString element = xml_.name().toString();
        const Attributes attributes = ReadAttributes();
        Control* control = MakeKnown(element);
        if (control == nullptr) {
            // Unknown element: the callback's control stands for it, its children are ignored.
            xml_.skipCurrentElement();
            // Without a callback, or when it returns null, the element is left out and the build
            // goes on; this null does not set failed_.
            if (callback_ != nullptr) {
                control = callback_->CreateControl(detail::ToUtf8(element));
            }
            if (control != nullptr) {
                Place(control, parent);
                // Nothing has to be deferred here: the children were skipped, so there is nothing
                // for an attribute to wait for.
                for (const auto& [name, value] : attributes) {
                    control->SetAttribute(name, value);
                }
            }
            return control;
        }
        Place(control, parent);
        for (const auto& [name, value] : attributes) {
            if (!IsDeferred(name)) {
                control->SetAttribute(name, value);
            }
        }
        Combo* combo = control->AsCombo();
        Container* container = control->AsContainer();
        // Ends at this element's own end tag or on an error. Each pass must leave the reader on
        // the child's end tag, or the loop would take a grandchild for a child.
        while (xml_.readNextStartElement()) {
            if (combo != nullptr && xml_.name() == QLatin1StringView("Item")) {
                combo->AddItem(detail::ToUtf8(xml_.attributes().value("text").toString()));
                xml_.skipCurrentElement();
                continue;
            }
            Control* child = Element(depth + 1, container);
            if (failed_) {
                Discard(control, parent);
                return nullptr;
            }
            // A control that is no container cannot hold the child, which was built without a
            // parent and so has to be deleted here. Building it still moved the reader past it.
            if (container == nullptr) {
                delete child;
            }
        }
        if (xml_.hasError()) {
            failed_ = true;
            Discard(control, parent);
            return nullptr;
        }
        // By now the Items and child controls are in, so an attribute that selects one of them
        // finds it.
        for (const auto& [name, value] : attributes) {
            if (IsDeferred(name)) {
                control->SetAttribute(name, value);
            }
        }
        return control;
    }

    bool Failed() const { return failed_ || xml_.hasError(); }

private:
    Attributes ReadAttributes() const {
        Attributes attributes;
        // The order of the file is kept, and attributes are applied in it. A prefix stays part of
        // an attribute's name, whereas elements are matched by local name alone.
        for (const QXmlStreamAttribute& attribute : xml_.attributes()) {
            attributes.emplace_back(detail::ToUtf8(attribute.qualifiedName().toString()),
                                    detail::ToUtf8(attribute.value().toString()));
        }
        return attributes;
    }

    // Children go into the tree before their attributes are applied, so that options of a
    // group see each other.
    static void Place(Control* control, Container* parent) {
        if (parent != nullptr) {
            parent->Add(control);
        }
    }

    static void Discard(Control* control, Container* parent) {
        // A control that was placed goes out through its parent, so that the parent keeps no
        // pointer to it; direct deletion is for one without a parent or one the parent did not
        // remove.
        if (parent == nullptr || !parent->Remove(control)) {
            delete control;
        }
    }

    QXmlStreamReader& xml_;
    IDialogBuilderCallback* callback_;
    bool failed_ = false;
};

Control* BuildDocument(const QByteArray& bytes, IDialogBuilderCallback* callback,
                       PaintManager* manager, Container* parent) {
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement()) {
        return nullptr;
    }
    Build build(xml, callback);
    Control* root = nullptr;
    std::optional<std::vector<int>> caption;
    std::optional<std::vector<int>> size;
    std::optional<std::vector<int>> minInfo;
    std::string initialFocus;
    std::string pageGroup;
    if (xml.name() == QLatin1StringView("Window")) {
        const QXmlStreamAttributes attributes = xml.attributes();
        initialFocus = detail::ToUtf8(attributes.value("focus").toString());
        pageGroup = detail::ToUtf8(attributes.value("pages").toString());
        caption = detail::ParseInts(detail::ToUtf8(attributes.value("caption").toString()), 4);
        size = detail::ParseInts(detail::ToUtf8(attributes.value("size").toString()), 2);
        minInfo = detail::ParseInts(detail::ToUtf8(attributes.value("mininfo").toString()), 2);
        while (xml.readNextStartElement()) {
            if (root != nullptr) {
                // A window has one root control; anything after it is not part of the tree.
                xml.skipCurrentElement();
                continue;
            }
            root = build.Element(1, nullptr);
            if (build.Failed()) {
                delete root;
                return nullptr;
            }
        }
    } else {
        root = build.Element(0, nullptr);
    }
    // The rest of the document must be well-formed too.
    while (!xml.atEnd()) {
        xml.readNext();
    }
    if (build.Failed() || xml.hasError()) {
        delete root;
        return nullptr;
    }
    if (root == nullptr) {
        return nullptr;
    }
    if (manager != nullptr) {
        if (caption) {
            manager->SetCaptionRect(
                Rect{(*caption)[0], (*caption)[1], (*caption)[2], (*caption)[3]});
        }
        if (size && (*size)[0] > 0 && (*size)[1] > 0) {
            manager->SetInitSize(Size{(*size)[0], (*size)[1]});
        }
        if (minInfo && (*minInfo)[0] > 0 && (*minInfo)[1] > 0) {
            manager->SetMinInfo(Size{(*minInfo)[0], (*minInfo)[1]});
        }
        manager->SetInitialFocus(initialFocus);
        manager->SetPageGroup(pageGroup);
    }
    if (parent != nullptr) {
        parent->Add(root);
    }
    return root;
}

}  // namespace

Control* DialogBuilder::Create(const std::string& fileName, IDialogBuilderCallback* callback,
                               PaintManager* manager, Container* parent) {
    if (fileName.empty()) {
        return nullptr;
    }
    QFile file(detail::ResourceFile(fileName));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_FILE_SIZE) {
        return nullptr;
    }
    // Read as it comes, in pieces: a buffer of the largest size allowed would be reserved at
    // once for every page file.
    QByteArray bytes;
    // Counts what is really read, whatever size() reported. After exactly 16 MiB (256 full pieces)
    // one more read is made: if it is empty the file is accepted, while a single further byte
    // takes the total over the limit.
    while (bytes.size() <= MAX_FILE_SIZE) {
        const QByteArray piece = file.read(READ_PIECE);
        if (piece.isEmpty()) {
            break;
        }
        bytes += piece;
    }
    if (bytes.size() > MAX_FILE_SIZE) {
        return nullptr;
    }
    return BuildDocument(bytes, callback, manager, parent);
}

Control* DialogBuilder::CreateFromText(const std::string& xml, IDialogBuilderCallback* callback,
                                       PaintManager* manager, Container* parent) {
    return BuildDocument(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())), callback,
                         manager, parent);
}

}  // namespace dui
