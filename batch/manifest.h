#pragma once

// The manifest of provision: one terminal per row of a CSV file,
//
//   port,base,KEY=VALUE,KEY=VALUE...
//   /dev/ttyUSB0,site.cfg,LORA ID=00A7,Server's Port=6001
//   usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0,site.cfg
//
// A port is a device path or a name under /dev/serial/by-id; a base file is taken relative to
// the manifest's folder. Fields may be quoted ("a,b", "" for a quote). Blank lines, lines
// starting with '#' and a first row starting with "port" are not terminals. Every row is
// checked before any terminal is touched.
//
// A first row that names its columns (port, base, modem-id, baud, login; any other name is
// one of KEY=VALUE, as are the fields past the named ones) gives each row the unit it is meant
// for (its Modem's ID number), the baud rate and whether to log in with "+++". A row then may
// name its unit instead of its port; it is matched to its port by the unit's identity.
//
// Threads: plain functions; any thread.

#include <optional>
#include <string>
#include <vector>

#include "batch/overrides.h"

struct ManifestRow {
    // The line the row starts on, from 1.
    int line = 0;
    // Empty when the row names only its unit.
    std::string port;
    std::string base;
    std::vector<ParameterValue> values;
    // The Modem's ID number of the unit the row is meant for; empty: whatever unit is there.
    std::string unit;
    // 0: the run's own.
    int baud = 0;
    // Set: "+++" instead of the boot key for this terminal (true), or not (false).
    std::optional<bool> login;
};

struct Manifest {
    std::vector<ManifestRow> rows;
    // "MANIFEST.csv line N: what is wrong", one per bad row or file problem; empty when good.
    std::vector<std::string> problems;
    // The manifest's folder.
    std::string folder;
};

inline constexpr const char* SERIAL_BY_ID_FOLDER = "/dev/serial/by-id/";

[[nodiscard]] Manifest ReadManifest(const std::string& path);

// Matched by identity, the terminal that takes a row claims it with this file in the folder of
// the readouts, so that a second unit with the same Modem's ID number cannot take it too.
[[nodiscard]] std::string RowClaimPath(const std::string& folder, int line);

// The rows of a manifest's text; base files are resolved against `folder` and checked.
[[nodiscard]] Manifest ParseManifest(const std::string& name, const std::string& text,
                                     const std::string& folder);
