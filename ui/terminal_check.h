#pragma once

// Which terminal the form's values belong to, and whether the one behind the port may since
// have changed.
//
// A terminal is known by its identity: its listing's "Device Type" and "Modem's ID number"
// (TerminalIdentity). A port's path says nothing about it: after the port was opened again, a
// pseudo-terminal or an adapter without a serial number may lead to another terminal, or to
// no terminal at all. So whenever that may have happened, the window reads the identity again
// before it writes, and writes only to the terminal the form was filled from.
//
// Threads: plain values and pure functions; the window keeps them on its thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/parameter_table.h"

// What the window does once a JOB_READ_IDENTITY listing is in: the job's value.
inline constexpr std::string_view IDENTITY_FOR_SAVE = "save";
inline constexpr std::string_view IDENTITY_FOR_RECONNECT = "reconnect";

// Whether the parameter `key` is part of the identity: a write of it renames the terminal.
[[nodiscard]] bool IsIdentityKey(std::string_view key);

// The terminal's identity from a table whose device values hold a listing; empty when the
// table holds no device type or no modem ID, which no two terminals can be told apart by.
[[nodiscard]] std::string KnownIdentity(const ParameterTable& table);
// The identity a listing shows; empty when it does not list both values.
[[nodiscard]] std::string ListedIdentity(std::string_view listing);
// The same for a listing already parsed into `table`, which gave the rows `listed`.
[[nodiscard]] std::string ListedIdentity(const ParameterTable& table, const KeySet& listed);

// The keys of the rows that `listing` gives another value than `table` holds.
[[nodiscard]] std::vector<std::string> ChangedValues(const ParameterTable& table,
                                                     std::string_view listing);

class TerminalCheck {
public:
    // A readout of the terminal `identity` (empty when it showed none) filled the form.
    void FilledFrom(std::string identity) {
        filled_ = true;
        formTerminal_ = std::move(identity);
        mayHaveChanged_ = false;
    }
    // A confirmed write gave the form's terminal another identity.
    void Renamed(std::string identity) { formTerminal_ = std::move(identity); }
    // The port was opened, or settings mode was entered again.
    void MayHaveChanged() { mayHaveChanged_ = true; }
    // A fresh readout showed the form's terminal.
    void Confirmed() { mayHaveChanged_ = false; }

    // Whether a write must wait for a fresh readout: the form holds a terminal's values and
    // the port may lead to another one now.
    [[nodiscard]] bool NeedsCheck() const { return filled_ && mayHaveChanged_; }
    [[nodiscard]] bool Filled() const { return filled_; }
    // The identity of the form's terminal; empty before the first readout or when the
    // terminal listed none.
    [[nodiscard]] const std::string& FormTerminal() const { return formTerminal_; }
    // Whether `connected` (a fresh readout's identity) is the form's terminal. An identity
    // that is not known matches nothing: it cannot tell two terminals apart.
    [[nodiscard]] bool IsFormTerminal(std::string_view connected) const {
        return !connected.empty() && connected == formTerminal_;
    }

private:
    bool filled_ = false;
    bool mayHaveChanged_ = false;
    std::string formTerminal_;
};
