#include "Recordings.h"

#include <limits>

#include "Database.h"
#include "DbError.h"
#include "Dialect.h"

namespace vocaset {

QString recordedTime(qint64 msecsSinceEpoch)
{
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QString upToSecond;
    const qint64 s = msecsSinceEpoch / 1000 - (msecsSinceEpoch % 1000 < 0 ? 1 : 0);
    const int ms = int(msecsSinceEpoch - s * 1000);
    if (s != second) {
        upToSecond = QDateTime::fromMSecsSinceEpoch(s * 1000, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."));
        second = s;
    }
    QString out;
    out.reserve(upToSecond.size() + 4);
    out += upToSecond;
    out += QChar(u'0' + ms / 100);
    out += QChar(u'0' + ms / 10 % 10);
    out += QChar(u'0' + ms % 10);
    out += u'Z';
    return out;
}

QString storable(const QString& text, int width)
{
    QString out = text.left(width);
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    }
    return out;
}

QString prepareRecordingTable(Database& db, const char* name, const QString& create, const QString& cost)
{
    const QString table = QLatin1String(name);
    const auto exists = [&] { return !db.columns(table).isEmpty(); };
    // An account that may only read finds the table there or not, without a statement that writes.
    if (!exists()) {
        try {
            db.execute(create);
        } catch (const DbError& e) {
            // Two servers starting at once on one server database may both try to create it.
            if (!exists())
                return QStringLiteral("No table %1 (%2)").arg(table, e.text()) + cost;
        }
    }
    if (const QString rights = Dialect::mayWrite(table, db.engine());
        !rights.isEmpty() && !db.execute(rights).value(0).toBool())
        return QStringLiteral("No right to add or change the rows of %1").arg(table) + cost;
    return {};
}

} // namespace vocaset
