// skingen: writes one language's skin folder from the structure sources, the language's text
// table and its message catalogue. Any missing or unused text, unknown placeholder or repeated
// control name stops the build with a message that names it, so the languages cannot drift.
//
//   skingen --src skin/src --text skin/text/en.ini --catalogue skin/lang/en/Language.ini
//           --out build/bin/skin/M3Q27conifgENRes [--stamp file]

#include "tools/skingen/images.h"
#include "tools/skingen/skin_source.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Lives in the source folder beside the structure files, so it also matches the *.xml filter in
// Generate and has to be skipped there.
constexpr const char* LISTS_FILE = "lists.xml";

// Binary mode writes the bytes unchanged on every platform. A failed open leaves the stream in a
// failed state, so the one check after flush covers opening, writing and flushing.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
        throw skingen::GenerationError{path + ": cannot write"};
    }
}

// An empty string means the option was not given; only stamp may stay empty.
struct Options {
    std::string src;
    std::string text;
    std::string catalogue;
    std::string out;
    std::string stamp;
};

// Maps each option name to the field it fills, then reads the arguments in pairs. A name without a
// value, such as a trailing --src, fails like an unknown one; a repeated option keeps its last
// value.
Options ParseOptions(int argc, char** argv) {
    Options options;
    std::map<std::string, std::string*> targets = {{"--src", &options.src},
                                                   {"--text", &options.text},
                                                   {"--catalogue", &options.catalogue},
                                                   {"--out", &options.out},
                                                   {"--stamp", &options.stamp}};
    for (int i = 1; i < argc; ++i) {
        const auto it = targets.find(argv[i]);
        if (it == targets.end() || i + 1 >= argc) {
            throw skingen::GenerationError{std::string("unknown or incomplete option ") + argv[i]};
        }
        *it->second = argv[++i];
    }
    if (options.src.empty() || options.text.empty() || options.catalogue.empty() ||
        options.out.empty()) {
        throw skingen::GenerationError{
            "usage: skingen --src DIR --text FILE --catalogue FILE --out DIR [--stamp FILE]"};
    }
    return options;
}

void Generate(const Options& options) {
    // Checked before the output folder is created, so a wrong path leaves nothing behind.
    if (!QFile::exists(QString::fromStdString(options.catalogue))) {
        throw skingen::GenerationError{options.catalogue + ": the message catalogue is missing"};
    }
    skingen::TextTable table = skingen::TextTable::Load(options.text);
    skingen::TextSource texts(table, options.catalogue);

    const std::string listsPath = options.src + "/" + LISTS_FILE;
    // The lists hold plain pointers into this tree, so listsRoot must stay alive until the last
    // use of lists below.
    const auto listsRoot = skingen::ParseFile(listsPath);
    const skingen::ItemLists lists = skingen::CollectLists(*listsRoot, listsPath);

    if (!QDir().mkpath(QString::fromStdString(options.out))) {
        throw skingen::GenerationError{options.out + ": cannot create the folder"};
    }

    // Sorting by name keeps the processing order, and so the first fault reported, the same from
    // run to run.
    const QStringList files =
        QDir(QString::fromStdString(options.src)).entryList({"*.xml"}, QDir::Files, QDir::Name);
    std::map<std::string, std::string> nameToFile;
    for (const QString& file : files) {
        const std::string name = file.toStdString();
        if (name == LISTS_FILE) {
            continue;
        }
        const auto source = skingen::ParseFile(options.src + "/" + name);
        const auto skin = skingen::Expand(*source, lists, texts, name);
        std::vector<std::string> names;
        skingen::CollectNames(*skin, names);
        for (const std::string& control : names) {
            // One map spans all files, so a control name must be unique across the whole skin.
            // emplace keeps the first owner, which the message then names; a repeat within one
            // file is caught too.
            const auto [it, added] = nameToFile.emplace(control, name);
            if (!added) {
                throw skingen::GenerationError{name + ": the control name \"" + control +
                                               "\" is already used in " + it->second};
            }
        }
        skingen::CheckFieldNames(*skin, name);
        WriteFile(options.out + "/" + name, skingen::Serialize(*skin));
    }

    // Item lists are expanded per use, so their texts count as used once any list is.
    for (const auto& [id, items] : lists) {
        for (const skingen::Element* item : items) {
            (void)texts.Resolve(*item->Attribute("text"), std::string(LISTS_FILE) + " " + id);
        }
    }
    // Has to follow both loops above, since each Resolve call marks the table entries it reads.
    if (const auto unused = table.Unused(); !unused.empty()) {
        std::string message = options.text + ": texts that no skin file uses:";
        for (const std::string& id : unused) {
            message += " [" + id + "]";
        }
        throw skingen::GenerationError{message};
    }

    const QString catalogueCopy = QString::fromStdString(options.out + "/Language.ini");
    // QFile::copy refuses to overwrite, so an earlier run's copy has to go first. The result is
    // ignored because on a first run there is nothing to remove.
    QFile::remove(catalogueCopy);
    if (!QFile::copy(QString::fromStdString(options.catalogue), catalogueCopy)) {
        throw skingen::GenerationError{options.out + "/Language.ini: cannot copy the catalogue"};
    }
    if (const auto failed = skingen::WriteImages(options.out); !failed.empty()) {
        throw skingen::GenerationError{options.out + "/" + failed.front() + ": cannot write"};
    }
    // Written last, so a new stamp appears only after every earlier step has succeeded.
    if (!options.stamp.empty()) {
        WriteFile(options.stamp, options.out + "\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The images are drawn with QPainter; no display is needed for that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is told of the program name only, which leaves the real options to ParseOptions.
    // QGuiApplication keeps a reference to this variable, so it must outlive app.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    try {
        Generate(ParseOptions(argc, argv));
    } catch (const skingen::GenerationError& error) {
        std::fprintf(stderr, "skingen: %s\n", error.message.c_str());
        return 1;
    }
    return 0;
}
