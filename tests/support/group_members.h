#pragma once

#include <map>
#include <string>
#include <vector>

namespace m3qtest {

using GroupMembers = std::map<std::string, std::vector<std::string>>;

// The groups the form rules show and hide, each with the parameters it switches; for the
// boxes whose two directions differ, the ones hiding clears. Written out here rather than
// taken from the rules, so that the tests hold the rules to it.
const GroupMembers& RuleGroups();

// The named groups of RuleGroups() only.
GroupMembers RuleGroupsNamed(const std::vector<std::string>& names);

}  // namespace m3qtest
