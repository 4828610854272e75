#pragma once

// Parameter values given by key on the command line or in a manifest ("LORA ID=00A7"), and a
// settings listing with such values put in. The listing is then loaded as any configuration
// file is, so the form rules decide what is written, exactly as for apply.
//
// Threads: plain functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ParameterValue {
    std::string key;
    std::string value;

    friend bool operator==(const ParameterValue&, const ParameterValue&) = default;
};

// "KEY=VALUE" split at the first '='; nothing when there is no '=' or no key.
[[nodiscard]] std::optional<ParameterValue> SplitParameterValue(std::string_view text);

// Why the key cannot be asked for: not one of the terminal's parameters. Nothing when it is.
[[nodiscard]] std::optional<std::string> UnknownKeyProblem(std::string_view key);

// Why `given` cannot be written: an unknown key, a parameter the terminal lists but that has no
// write command, or a value holding CR, LF or NUL. Nothing when it can be handed to the form.
[[nodiscard]] std::optional<std::string> ParameterValueProblem(const ParameterValue& given);

// The tab page of a parameter; -1 for a key that is none.
[[nodiscard]] int ParameterPage(std::string_view key);

// `listing` (a settings listing as a configuration file holds it, decoded) with each value of
// `values` in place of the parameter's own; a parameter the listing lacks is added at its end.
// The values must have passed ParameterValueProblem.
[[nodiscard]] std::string ListingWithValues(std::string listing,
                                            const std::vector<ParameterValue>& values);
