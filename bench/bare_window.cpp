// The reference of the start-up benchmark: a bare Qt window over the same rows, read straight from
// the schedule file with the sqlite3 C library. It reads every field of every record in stored
// order into the same packed rows a data set keeps (one block per row, room for all made at once),
// shows them in a table view of the main window's size, and does nothing else: no check of the
// file or its records, no locks, no settings, no help, no tray. Usage: bare_window <timer.dat>
#include "db/PackedRow.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QTableView>

#include <sqlite3.h>

#include <vector>

namespace {

constexpr int Fields = 11;
// The schedule's field types in table order: the bare reader knows the file's layout.
constexpr db::TFieldType Types[Fields] = {db::ftString,   db::ftTime,   db::ftString, db::ftString,
                                          db::ftDateTime, db::ftString, db::ftString, db::ftString,
                                          db::ftString,   db::ftAutoInc, db::ftString};

std::vector<db::PackedRow> readRows(const QString &path)
{
    std::vector<db::PackedRow> rows;
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // Room for every row at once (the highest bookmark is their number in a file without deletes).
    sqlite3_prepare_v2(db, "SELECT max(rid) FROM wm_records", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW)
        rows.reserve(size_t(sqlite3_column_int64(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "SELECT rid, ver, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11 FROM wm_records ORDER BY rid", -1,
                       &stmt, nullptr);
    db::PackedRow::Builder builder;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        builder.Begin(Fields);
        for (int i = 0; i < Fields; ++i) {
            const int column = i + 2;
            if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
                builder.AddNull();
            else if (Types[i] == db::ftString)
                builder.AddText(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                sqlite3_column_bytes(stmt, column));
            else if (Types[i] == db::ftAutoInc)
                builder.AddInteger(sqlite3_column_int64(stmt, column));
            else
                builder.AddNumber(sqlite3_column_double(stmt, column));
        }
        rows.push_back(builder.Finish(sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

class RowsModel : public QAbstractTableModel {
public:
    explicit RowsModel(std::vector<db::PackedRow> rows) : rows_(std::move(rows)) {}
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : Fields; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return rows_[size_t(index.row())].Value(size_t(index.column()), Types[index.column()]);
    }

private:
    std::vector<db::PackedRow> rows_;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    RowsModel model(readRows(QString::fromLocal8Bit(argc > 1 ? argv[1] : "timer.dat")));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare window"));
    auto *view = new QTableView;
    view->setModel(&model);
    window.setCentralWidget(view);
    window.resize(731, 479);
    window.show();
    return app.exec();
}
