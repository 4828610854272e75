/*
 * Decides whether bytes are UTF-8 or GB18030 by trying to decode them, with UTF-8 always first.
 * That order matters because many UTF-8 sequences are also valid GB18030 pairs. One function turns
 * a whole text into a QString; the other tells a caller receiving chunks how many last bytes to
 * hold back.
 */
#include "platform/dui/text_codec.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace dui::detail {

namespace {

// Stateless makes a character cut off at the end an error instead of something the decoder keeps
// for a later call. An encoding this Qt build does not offer gives false.
bool DecodesAs(const char* encoding, const char* data, size_t size) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) {
        return false;
    }
    const QString text = decoder.decode(QByteArrayView(data, static_cast<qsizetype>(size)));
    if (decoder.hasError()) {
        return false;
    }
    // The GB18030 decoder may mark what it cannot read with a replacement character instead.
    return qstrcmp(encoding, "GB18030") != 0 || !text.contains(QChar::ReplacementCharacter);
}

// Needs a non-empty tail. E4 BD is a start, as E4 announces three bytes and two are there; E4 BD
// A0 is whole and gives false. Any other first byte leaves length at 0, which also ends in false.
bool IsUtf8Start(const std::string& tail) {
    const auto lead = static_cast<unsigned char>(tail[0]);
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    }
    if (length <= tail.size()) {
        return false;
    }
    for (size_t i = 1; i < tail.size(); ++i) {
        if ((static_cast<unsigned char>(tail[i]) & 0xC0) != 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

size_t IncompleteTail(const std::string& bytes) {
    if (DecodesAs("UTF-8", bytes.data(), bytes.size())) {
        return 0;
    }
    // Three bytes are enough, because a UTF-8 character has at most four and one must be missing.
    // For "abc" E4 BD, k = 1 fails on BD and k = 2 fits, so 2 is returned. This must run before
    // the GB18030 test, which would take E4 BD for a whole character.
    for (size_t k = 1; k <= 3 && k <= bytes.size(); ++k) {
        if (IsUtf8Start(bytes.substr(bytes.size() - k)) &&
            DecodesAs("UTF-8", bytes.data(), bytes.size() - k)) {
            return k;
        }
    }
    if (DecodesAs("GB18030", bytes.data(), bytes.size())) {
        return 0;
    }
    // 0x81 to 0xFE are the lead bytes of GB18030; everything before the candidate must decode
    // whole, or it is not a real character start.
    for (size_t k = 1; k <= 3 && k <= bytes.size(); ++k) {
        const auto lead = static_cast<unsigned char>(bytes[bytes.size() - k]);
        if (lead >= 0x81 && lead <= 0xFE && DecodesAs("GB18030", bytes.data(), bytes.size() - k)) {
            return k;
        }
    }
    return 0;
}

QString DisplayText(const std::string& bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // A leading byte order mark is part of the value, so it is shown rather than dropped.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                    QStringConverter::Flag::Stateless);
    QString shown = utf8.decode(view);
    if (!utf8.hasError()) {
        return shown;
    }
    QStringDecoder gb18030(
        "GB18030", QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    if (gb18030.isValid()) {
        QString chinese = gb18030.decode(view);
        // A replacement character means a sequence that is not GB18030 either.
        if (!gb18030.hasError() && !chinese.contains(QChar::ReplacementCharacter)) {
            return chinese;
        }
    }
    return shown;
}

}  // namespace dui::detail
