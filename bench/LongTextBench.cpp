// Painting and measuring a grid's first screen over rows whose texts are far
// longer than their columns (a TABLENAME of millions of characters in a
// CHAR(50), a GEN holding as much text), against the same grid over rows of
// short texts; time and peak memory of both, as ratios.

#include "BenchSupport.h"

#include "classlib/Session.h"
#include "classlib/TDBGrid.h"
#include "classlib/TDataSource.h"
#include "classlib/TTable.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <stdexcept>
#include <string>

namespace {

using namespace bench;

constexpr int kRows = 20;
constexpr int kLongText = 5'000'000;

// NUMORA with kRows rows; with `longTexts`, each TABLENAME and GEN holds
// kLongText characters, as another program may have written them.
QString numora(bool longTexts) {
    const QString file =
        runPath(longTexts ? QStringLiteral("long.db") : QStringLiteral("short.db"));
    SqliteHandle db = sqliteOpen(file);
    sqliteExec(db.get(),
               "CREATE TABLE NUMORA(TABLENAME CHAR(50),FIELDNAME CHAR(30), GEN INTEGER,"
               " PRIMARY KEY(TABLENAME))");
    // hex() of a zero blob is a run of '0's twice its size.
    const std::string insert =
        longTexts ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(kRows) +
                        ") INSERT INTO NUMORA SELECT printf('T%02d', i) || replace(hex(zeroblob(" +
                        std::to_string(kLongText / 2) +
                        ")), '0', 'W'), printf('FIELD_%02d', i), replace(hex(zeroblob(" +
                        std::to_string(kLongText / 2) + ")), '0', 'x') FROM n"
                  : "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(kRows) +
                        ") INSERT INTO NUMORA SELECT printf('TABLE_%02d', i),"
                        " printf('FIELD_%02d', i), i FROM n";
    sqliteExec(db.get(), insert.c_str());
    return file;
}

// The grid over one NUMORA, open, in a window of a usual size.
struct GridWindow {
    TComponent owner;
    TTable table{&owner};
    TDataSource source{&owner};
    TDBGrid grid{&owner};

    explicit GridWindow(const QString& file) {
        table.SetDatabaseName(file);
        table.SetTableName(QStringLiteral("NUMORA"));
        source.SetDataSet(&table);
        grid.SetDataSource(&source);
        grid.Widget()->resize(640, 480);
        grid.Widget()->show();
        table.Open();
        QApplication::processEvents();
    }

    // Paints the grid once and asks the delegate for the size of every cell shown.
    void paintAndMeasure() {
        QTableView* view = grid.View();
        benchmark::DoNotOptimize(view->grab());
        QStyleOptionViewItem option;
        option.initFrom(view);
        const QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(); ++r)
            for (int c = 0; c < model->columnCount(); ++c)
                benchmark::DoNotOptimize(
                    view->itemDelegate()->sizeHint(option, model->index(r, c)));
    }
};

void BM_LongTextGrid(benchmark::State& state) {
    state.SetLabel("long rows against short rows");
    try {
        static const QString longFile = numora(true);
        static const QString shortFile = numora(false);
        startEngine();
        GridWindow longRows(longFile);
        GridWindow shortRows(shortFile);
        if (longRows.table.RecordCount() != kRows || shortRows.table.RecordCount() != kRows ||
            longRows.table.Fields(0)->AsString().size() != kLongText + 3)
            throw std::runtime_error("the grids show other rows than were written");

        // Once untimed to warm the caches, then the peak memory above the
        // level before each path.
        longRows.paintAndMeasure();
        shortRows.paintAndMeasure();
        const long longPeak = peakAbove([&] { longRows.paintAndMeasure(); });
        const long shortPeak = peakAbove([&] { shortRows.paintAndMeasure(); });
        state.counters["long_peak_MB"] = double(longPeak) / kMB;
        state.counters["short_peak_MB"] = double(shortPeak) / kMB;
        // Peaks of a few pages are noise: the ratio counts at least 1 MB for each.
        state.counters["memory_ratio"] =
            double(std::max(longPeak, long(kMB))) / double(std::max(shortPeak, long(kMB)));

        comparePaths(
            state, [&] { longRows.paintAndMeasure(); }, [&] { shortRows.paintAndMeasure(); });
        state.counters["long_us"] = state.counters["program_us"];
        state.counters["short_us"] = state.counters["raw_us"];
        state.counters.erase("program_us");
        state.counters.erase("raw_us");
        longRows.table.Close();
        shortRows.table.Close();
        Session::StopEngine();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_LongTextGrid)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
