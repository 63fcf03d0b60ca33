#pragma once

#include <QList>
#include <QString>

namespace fotolist {

// One back-link row: its tag "~InsertBack<n>~" and its link, "../" repeated Level times
// followed by FileName. Tag and Link follow from the row's place and values.
struct BackRow {
    QString Tag;
    QString Link;
    QString FileName;
    int Level = 1;

    static QString tagFor(int position);
    static QString linkFor(int level, const QString &fileName);
};

// The project's ordered list of back-link rows. Rows are appended at the end and removed from
// the end only, so a row's tag always matches its position.
class BackRows {
public:
    int count() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const BackRow &at(int i) const { return m_rows.at(i); }
    const QList<BackRow> &rows() const { return m_rows; }

    const BackRow &AddBackRow(int level, const QString &fileName);
    bool removeLast();
    void clear() { m_rows.clear(); }
    // Returns true when the row changed.
    bool setRow(int i, int level, const QString &fileName);

private:
    QList<BackRow> m_rows;
};

} // namespace fotolist
