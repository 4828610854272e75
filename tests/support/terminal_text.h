#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Reading and preparing what the terminal simulator says and is told.
namespace m3qtest {

// The simulator's parameter file with the value listed as `label` replaced; empty when no line
// has that label.
std::string SimulatorDataWith(const std::string& label, const std::string& value);
// The same for the parameter file's text `data`.
std::string WithListedValue(std::string data, const std::string& label, const std::string& value);

// label (as listed) -> value after power-up, from the simulator's own parameter file.
std::map<std::string, std::string> SimulatorValues();
// The same from the parameter file's text `data`.
std::map<std::string, std::string> SimulatorValuesOf(const std::string& data);

// The commands "AT+...=value" the terminal has received from `from` on, without line ends.
std::vector<std::string> WritesIn(const std::string& received, std::size_t from = 0);

// How often `part` stands in `text`, overlapping ones counted.
int CountOf(const std::string& text, const std::string& part);

}  // namespace m3qtest
