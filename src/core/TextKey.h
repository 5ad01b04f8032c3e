#pragma once

#include <cstring>

#include <QHash>
#include <QString>

namespace vocaset {

// A text as the key of a large or busy hash table: codes, extensions, parameter and column names.
// Qt's seeded hash of a text shorter than eight characters takes a slow path (about 130 ns on our
// machines, where a longer text takes 5): such a text is hashed as the integers its characters make,
// with the table's seed, in a few nanoseconds. Longer texts keep Qt's hash.
class TextKey
{
public:
    TextKey() = default;
    TextKey(QString text) : m_text(std::move(text)) {} // NOLINT: a text is a key as it stands

    const QString& text() const { return m_text; }
    operator const QString&() const { return m_text; } // NOLINT

    friend bool operator==(const TextKey& a, const TextKey& b) { return a.m_text == b.m_text; }
    friend size_t qHash(const TextKey& key, size_t seed) noexcept
    {
        const QString& t = key.m_text;
        if (t.size() >= 8)
            return qHash(t, seed);
        quint64 parts[2] = {0, 0};
        std::memcpy(parts, t.constData(), size_t(t.size()) * sizeof(QChar));
        return qHashMulti(seed, parts[0], parts[1], t.size());
    }

private:
    QString m_text;
};

} // namespace vocaset
