#include "tests/rules/rules_fixture.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <map>

#include "tests/support/program_folder.h"
#include "tools/skin-preview/skin_pages.h"

namespace rulestest {

namespace {

// The pages in their fixed order, each with the name of its tab button.
Pages MakePages() {
    // The position is the page number that ShowTab and the tests use: index 3 is IOTab and index 5
    // is GlobalTab. There must be as many names as Pages has elements, since the loop below runs
    // over the pages and not over this list.
    const char* names[] = {"WorkModeTab", "ServerTab", "SerialTab",   "IOTab",
                           "WirelessTab", "GlobalTab", "EquimentTab", "LoraTab",
                           "ZigbeeTab",   "GPSTab",    "OperationTab"};
    Pages pages;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i] = Page{names[i], true};
    }
    return pages;
}

rules::FormRulesContext ContextOf(Form& form, std::deque<std::pair<int, std::intptr_t>>& queue) {
    return rules::FormRulesContext{
        form.manager,
        form.table,
        form.flags,
        [&queue](int code, std::intptr_t arg) { queue.emplace_back(code, arg); },
        [&form](std::string_view section, std::string_view key) {
            return form.catalogue.LangText(section, key);
        },
        form.dialogs,
        [&form] { return form.showsTerminalsServerCount; },
        [&form](const std::string& line) { form.logged.push_back(line); },
    };
}

}  // namespace

Form::Form(const std::string& language)
    : pages(MakePages()),
      catalogue(m3qtest::SkinFolder(language) + "/Language.ini"),
      rules(ContextOf(*this, queue_)) {
    dui::Control* root = skinpages::BuildSkin(m3qtest::SkinFolder(language), manager);
    // A non-fatal check, because Google Test's ASSERT macros return from the function and cannot
    // be used in a constructor.
    EXPECT_NE(root, nullptr) << "no skin in " << m3qtest::SkinFolder(language);
    manager.AttachDialog(root);
    manager.AddNotifier(this);
}

// The unnamed flag just selects this overload; with the text alone the call would go to the
// constructor that takes a language.
Form::Form(const std::string& xml, bool /*fromText*/)
    : pages(MakePages()),
      catalogue(m3qtest::SkinFolder("en") + "/Language.ini"),
      rules(ContextOf(*this, queue_)) {
    dui::DialogBuilder builder;
    dui::Control* root = builder.CreateFromText(xml, nullptr, &manager);
    EXPECT_NE(root, nullptr) << "the test skin does not build";
    manager.AttachDialog(root);
    manager.AddNotifier(this);
}

Form::~Form() {
    // Reports still queued go to nobody.
    dui::DeliverPendingNotifications();
    // Runs while the manager, a member, is still alive, and leaves it without a pointer to a form
    // that is being destroyed.
    manager.RemoveNotifier(this);
}

// Whatever was queued earlier, for instance by a direct ShowGroup call in a test, runs before this
// code.
void Form::Run(int code, std::intptr_t arg) {
    queue_.emplace_back(code, arg);
    Drain();
}

void Form::Drain() {
    dispatching_ = true;
    // Rules that post each other for ever would be a fault of their own.
    for (int guard = 0; !queue_.empty(); ++guard) {
        // Up to 201 codes run; if the queue is still not empty after that, the test fails and does
        // not hang.
        if (guard > 200) {
            ADD_FAILURE() << "the layout codes never stop posting each other";
            break;
        }
        const auto [code, arg] = queue_.front();
        queue_.pop_front();
        // Recorded before the rule runs, so a code whose rule returns early still counts as run.
        ran.emplace_back(code, arg);
        rules.HandleLayout(static_cast<std::uintptr_t>(code), arg);
        dui::DeliverPendingNotifications();
    }
    // Has an effect after the guard's break: the leftover codes must not leak into the next Run.
    queue_.clear();
    dispatching_ = false;
}

void Form::Select(const std::string& name, int index) {
    dui::Control* control = Find(name);
    // A fatal check leaves this function but not the calling test, which carries on with the old
    // selection and a recorded failure.
    ASSERT_NE(control, nullptr) << name;
    ASSERT_NE(control->AsCombo(), nullptr) << name;
    ASSERT_TRUE(control->AsCombo()->SelectItem(index)) << name << " item " << index;
    // Delivered at once, while dispatching_ is false, so Notify drops the report. Left pending, it
    // would arrive during the next drain and queue a code the test did not ask for.
    dui::DeliverPendingNotifications();
}

void Form::SelectText(const std::string& name, const std::string& text) {
    dui::Control* control = Find(name);
    ASSERT_NE(control, nullptr) << name;
    dui::Combo* combo = control->AsCombo();
    ASSERT_NE(combo, nullptr) << name;
    for (int i = 0; i < combo->GetCount(); ++i) {
        if (combo->GetItemText(i) == text) {
            Select(name, i);
            return;
        }
    }
    ADD_FAILURE() << name << " has no item " << text;
}

void Form::SetText(const std::string& name, const std::string& text) {
    dui::Control* control = Find(name);
    ASSERT_NE(control, nullptr) << name;
    control->SetText(text);
}

bool Form::Visible(const std::string& name) const {
    const dui::Control* control = Find(name);
    EXPECT_NE(control, nullptr) << name;
    // The control's own state; IsVisible also looks at the containers around it.
    return control != nullptr && !static_cast<QWidget*>(control->GetWidget())->isHidden();
}

bool Form::Active(const std::string& key) const {
    const ParamSpec* row = table.findRow(key);
    // Without this failure a misspelt key would return false and satisfy an EXPECT_FALSE
    // unnoticed.
    EXPECT_NE(row, nullptr) << key;
    return row != nullptr && row->active;
}

int Form::Height(const std::string& name) const {
    const dui::Control* control = Find(name);
    EXPECT_NE(control, nullptr) << name;
    return control != nullptr ? control->GetFixedHeight() : -1;
}

std::string Form::Text(const std::string& name) const {
    const dui::Control* control = Find(name);
    EXPECT_NE(control, nullptr) << name;
    return control != nullptr ? control->GetText() : std::string();
}

bool Form::RanCode(int code) const {
    for (const auto& entry : ran) {
        if (entry.first == code) {
            return true;
        }
    }
    return false;
}

// The window's dispatch of list selections, as far as the rules' lists go.
void Form::Notify(const dui::Notification& notification) {
    if (!dispatching_ || notification.type != "itemselect" || notification.sender == nullptr) {
        return;
    }
    // Lists that feed the same rule share a code, as the first three do with 0. Code 16 serves
    // three lists, and its argument tells the channel. The keys must match the control names
    // exactly, including the leading "1" of two of them.
    static const std::map<std::string, std::pair<int, std::intptr_t>> CODES = {
        {"Protocolmodel", {0, 0}},
        {"DeviceModel", {0, 0}},
        {"RegistrationAndHeart", {0, 0}},
        {"ActivateMethod", {1, 0}},
        {"Debug Level", {2, 0}},
        {"ThePPPauthentication", {3, 0}},
        {"LCP ECHO", {4, 0}},
        {"EXFUN", {5, 0}},
        {"dtu is connect to dtu manage platform", {6, 0}},
        {"I/O selection", {10, 0}},
        {"I/O1 control", {11, 0}},
        {"I/O2 control", {12, 0}},
        {"I/O3 control", {13, 0}},
        {"DTU SMS configure fun", {14, 0}},
        {"1The DIO1 data format", {16, 1}},
        {"The DIO2 data format", {16, 2}},
        {"1The DIO3 data format", {16, 3}},
        {"LORA Mode", {17, 0}},
        {"I/O2 Mode", {18, 0}},
        {"I/O1 Mode", {19, 0}},
    };
    const std::string& name = notification.sender->GetName();
    if (const auto it = CODES.find(name); it != CODES.end()) {
        queue_.push_back(it->second);
        return;
    }
    for (int n = 1; n <= 3; ++n) {
        const std::string dio = "DIO" + std::to_string(n);
        for (const char* list : {" workmode", " reported methods", " interface", " protocol"}) {
            if (name == dio + list) {
                // Any of the four lists of channel 2, for example, queues code 8.
                queue_.emplace_back(6 + n, 0);
            }
        }
    }
    if (name == "IOactivationmethods") {
        // The activation rule goes first, then the rules of the chosen method: index 0 queues 1
        // and 10, index 1 queues 1, 11, 12 and 13, and other indexes queue just 1.
        queue_.emplace_back(1, 0);
        const int index = notification.sender->AsCombo()->GetCurSel();
        if (index == 0) {
            queue_.emplace_back(10, 0);
        } else if (index == 1) {
            for (int code = 11; code <= 13; ++code) {
                queue_.emplace_back(code, 0);
            }
        }
    }
}

}  // namespace rulestest
