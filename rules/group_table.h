#pragma once

// Which parameters live in which group of the forms. Showing or hiding a group copies the new
// state into the `active` flag of its members, so that only the parameters the technician can
// see are written to the terminal.
//
// Most groups are rows whose members follow the group both ways. A few group boxes differ by
// direction: showing one sets only the parameters that are always shown in it and posts the
// rule that lays out the rest; hiding one clears everything inside it.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

struct GroupEntry {
    // Set to true when the group is shown.
    std::vector<std::string> shownMembers;
    // Set to false when the group is hidden.
    std::vector<std::string> hiddenMembers;
    // The layout rule posted when the group is shown; -1 for none.
    int postCode = -1;
};

using GroupTable = std::map<std::string, GroupEntry, std::less<>>;

// The table of the forms' groups. A name it does not hold has no members.
[[nodiscard]] const GroupTable& Groups();

// The entry of `name`, or null.
[[nodiscard]] const GroupEntry* FindGroup(std::string_view name);

}  // namespace rules
