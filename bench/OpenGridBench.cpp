// Opening a NUMORA of 100,000 rows until a grid bound to it can show its first
// screen, against reading the same rows with the sqlite3 API and copying each
// value out; time and peak memory of both.

#include "BenchSupport.h"

#include "classlib/Session.h"
#include "classlib/TDBGrid.h"
#include "classlib/TDataSource.h"
#include "classlib/TTable.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace bench;

constexpr int kRows = 100'000;

const QString& gridDatabase() {
    static const QString file = [] {
        const QString f = runPath(QStringLiteral("grid.db"));
        SqliteHandle db = sqliteOpen(f);
        sqliteExec(db.get(),
                   "CREATE TABLE NUMORA(TABLENAME CHAR(50),FIELDNAME CHAR(30), GEN INTEGER,"
                   " PRIMARY KEY(TABLENAME));"
                   "BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db.get(),
                           "INSERT INTO NUMORA VALUES(printf('TABLE_%06d', ?1),"
                           " printf('FIELD_%06d', ?1), ?1)",
                           -1, &insert, nullptr);
        for (int i = 1; i <= kRows; ++i) {
            sqlite3_bind_int(insert, 1, i);
            if (sqlite3_step(insert) != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(db.get()));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqliteExec(db.get(), "COMMIT");
        return f;
    }();
    return file;
}

// The rows as a lean reader that does not know the table's columns keeps
// them: a cell of 16 bytes per value, the texts one after another in one buffer.
struct RawCell {
    int type = SQLITE_NULL;
    union {
        sqlite3_int64 integer;
        double real;
        struct {
            std::uint32_t offset, size;
        } text;
    };
};
struct RawRows {
    int columns = 0;
    std::vector<RawCell> cells;  // row after row, the rowid first
    std::string texts;
    std::size_t payload = 0;  // bytes of the values themselves: text, 8 for a number
};

RawRows rawRead(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rowid, * FROM \"NUMORA\"", -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    RawRows rows;
    rows.columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < rows.columns; ++c) {
            RawCell cell;
            cell.type = sqlite3_column_type(stmt, c);
            switch (cell.type) {
                case SQLITE_INTEGER:
                    cell.integer = sqlite3_column_int64(stmt, c);
                    rows.payload += sizeof(sqlite3_int64);
                    break;
                case SQLITE_FLOAT:
                    cell.real = sqlite3_column_double(stmt, c);
                    rows.payload += sizeof(double);
                    break;
                case SQLITE_NULL:
                    break;
                default: {
                    const auto* text = static_cast<const char*>(sqlite3_column_blob(stmt, c));
                    const std::size_t size = std::size_t(sqlite3_column_bytes(stmt, c));
                    cell.text = {std::uint32_t(rows.texts.size()), std::uint32_t(size)};
                    rows.texts.append(text ? text : "", size);
                    rows.payload += size;
                }
            }
            rows.cells.push_back(cell);
        }
    }
    sqlite3_finalize(stmt);
    return rows;
}

// The grid over NUMORA, in a window of a usual size.
struct GridWindow {
    TComponent owner;
    TTable table{&owner};
    TDataSource source{&owner};
    TDBGrid grid{&owner};

    GridWindow() {
        table.SetDatabaseName(gridDatabase());
        table.SetTableName(QStringLiteral("NUMORA"));
        source.SetDataSet(&table);
        grid.SetDataSource(&source);
        grid.Widget()->resize(640, 480);
        grid.Widget()->show();
        QApplication::processEvents();
    }

    // Opens the table and reads what the grid's first screen shows.
    int openToFirstScreen() {
        table.Open();
        QTableView* view = grid.View();
        const QAbstractItemModel* model = view->model();
        const int rows = model->rowCount();
        const int screen = std::min(
            rows, view->viewport()->height() / view->verticalHeader()->defaultSectionSize() + 1);
        const int columns = model->columnCount();
        for (int c = 0; c < columns; ++c)
            benchmark::DoNotOptimize(model->headerData(c, Qt::Horizontal, Qt::DisplayRole));
        for (int r = 0; r < screen; ++r) {
            benchmark::DoNotOptimize(model->headerData(r, Qt::Vertical, Qt::DisplayRole));
            for (int c = 0; c < columns; ++c)
                benchmark::DoNotOptimize(model->data(model->index(r, c), Qt::DisplayRole));
        }
        return rows;
    }
};

void BM_OpenGrid(benchmark::State& state) {
    state.SetLabel("goal ratio <= 1.5, memory ratio <= 2");
    try {
        const QString file = gridDatabase();
        startEngine();
        GridWindow window;
        SqliteHandle raw = sqliteOpen(file);

        // Once untimed: both paths see every row, and warm the caches.
        if (window.openToFirstScreen() != kRows || rawRead(raw.get()).cells.size() != 4 * kRows)
            throw std::runtime_error("the two paths read different rows");
        window.table.Close();

        // Peak memory above the level before each path, the rows kept until the end.
        std::size_t payload = 0;
        const long rawPeak = peakAbove([&] {
            const RawRows rows = rawRead(raw.get());
            payload = rows.payload;
        });
        const long programPeak = peakAbove([&] {
            window.openToFirstScreen();
            window.table.Close();
        });
        // The rows' own size is that of their values as SQLite hands them over.
        state.counters["raw_rows_MB"] = double(payload) / kMB;
        state.counters["raw_copy_peak_MB"] = double(rawPeak) / kMB;
        state.counters["program_peak_MB"] = double(programPeak) / kMB;
        state.counters["memory_ratio"] = double(programPeak) / double(payload);

        // The time to free the rows again is no part of either path.
        RawRows kept;
        comparePaths(
            state, [&] { benchmark::DoNotOptimize(window.openToFirstScreen()); },
            [&] { kept = rawRead(raw.get()); },
            [&] {
                window.table.Close();
                kept = RawRows();
            });
        window.table.Close();
        Session::StopEngine();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_OpenGrid)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
