#pragma once

// Internal to the control layer (uses Qt): how byte texts are shown, and how a shown text
// gives back the bytes it was set from.

#include <QString>
#include <string>

namespace dui::detail {

// Valid UTF-8 as is; otherwise GB18030/GBK if the bytes decode as that; otherwise UTF-8 with
// replacement characters.
QString DisplayText(const std::string& bytes);

// For text that arrives in pieces: how many bytes at the end are the start of a character
// whose other bytes have not come yet (UTF-8 or GB18030), so that they can wait for the next
// piece instead of being shown as garbage. 0 when the bytes end on a whole character or do not
// decode either way.
size_t IncompleteTail(const std::string& bytes);

// The bytes a control was given and the text its widget showed right after. While the widget
// still shows that text, the bytes are the control's text; once the user has changed it, the
// control's text is the UTF-8 of what the widget shows.
class KeptText {
public:
    void Set(const std::string& bytes, const QString& shown) {
        bytes_ = bytes;
        shown_ = shown;
    }
    // Without a widget yet: the bytes, shown later.
    void SetBytes(const std::string& bytes) {
        bytes_ = bytes;
        shown_.clear();
    }
    [[nodiscard]] const std::string& Bytes() const { return bytes_; }
    std::string Get(const QString& current) const {
        if (current == shown_) {
            return bytes_;
        }
        const QByteArray utf8 = current.toUtf8();
        return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
    }

private:
    std::string bytes_;
    QString shown_;
};

inline QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToUtf8(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

}  // namespace dui::detail
