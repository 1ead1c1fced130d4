/*
 * Builds the main window in code and answers its button, menu items and table event. Data reaches
 * the grid from Table1 through DataSource1. The constructor only sets the table's names; the table
 * is opened by SpeedButton1Click, which points it at the typed database and offers to create
 * NUMORA when opening fails. The handler before a post passes the row on to GeneratorLookup, which
 * relies on the column order of the table created here.
 */
#include "MainForm.h"

#include "About.h"
#include "classlib/Dialogs.h"
#include "classlib/Exceptions.h"
#include "classlib/TApplication.h"
#include "classlib/TQuery.h"

#include <QImage>
#include <memory>

// Null until whoever creates the form assigns it; the constructor does not.
TForm1* Form1 = nullptr;

namespace {

// The glyph of "open": a 16 x 16 open book and its greyed copy side by side,
// 16 colours, on an olive ground that the button draws transparent.
QImage openGlyph() {
    // clang-format off
    static const char* const book[16] = {
        "................",
        "................",
        "................",
        ".KKKKKK..KKKKKK.",
        ".KWWWWWKKWWWWWK.",
        ".KWBBBWKKWBBBWK.",
        ".KWWWWWKKWWWWWK.",
        ".KWBBBWKKWBBBWK.",
        ".KWWWWWKKWWWWWK.",
        ".KWBBBWKKWBBBWK.",
        ".KWWWWWKKWWWWWK.",
        ".KWBBWWKKWWBBWK.",
        ".KKKKKKKKKKKKKK.",
        "..BBBBBBBBBBBB..",
        "................",
        "................",
    };
    // clang-format on
    // The standard 16-colour palette; the indexes used are named.
    enum { black = 0, olive = 3, grey = 8, blue = 12, white = 15 };
    // Two 16-pixel pictures lie side by side, hence the width of 32. In this format setPixel takes
    // an index into the colour table, not a colour.
    QImage image(32, 16, QImage::Format_Indexed8);
    // The order must match the enum above: entry 3 is olive, 8 grey, 12 blue and 15 white.
    image.setColorTable({qRgb(0, 0, 0), qRgb(128, 0, 0), qRgb(0, 128, 0), qRgb(128, 128, 0),
                         qRgb(0, 0, 128), qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
                         qRgb(128, 128, 128), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 0),
                         qRgb(0, 0, 255), qRgb(255, 0, 255), qRgb(0, 255, 255),
                         qRgb(255, 255, 255)});
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Both start as ground, so a "." needs no case of its own.
            int up = olive, disabled = olive;
            switch (book[y][x]) {
                case 'K':
                    up = black;
                    disabled = grey;
                    break;
                case 'B':
                    up = blue;
                    disabled = grey;
                    break;
                // White stays white in the greyed copy too, which keeps the pages distinct from
                // the grey outline and lines.
                case 'W':
                    up = white;
                    disabled = white;
                    break;
                default:
                    break;
            }
            image.setPixel(x, y, up);
            // The copy sits 16 pixels to the right: the "K" at x 1, y 3 becomes black at (1, 3)
            // and grey at (17, 3).
            image.setPixel(16 + x, y, disabled);
        }
    }
    return image;
}

}  // namespace

TForm1::TForm1(TComponent* owner) : TForm(owner) {
    // The stored description, in stored order.
    SetName(QStringLiteral("Form1"));
    SetBounds(135, 376, 681, 300);
    SetCaption(QStringLiteral("Form1"));
    SetFont(MakeFont(QStringLiteral("MS Sans Serif"), -11));
    SetPixelsPerInch(96);
    SetTextHeight(13);

    // Each component gets the form as its owner, while SetParent chooses the control it sits in.
    // The label, button and edit box below belong to the form but are placed inside Panel1.
    Panel1 = new TPanel(this);
    Panel1->SetName(QStringLiteral("Panel1"));
    Panel1->SetParent(this);
    Panel1->SetBounds(0, 0, 673, 73);
    Panel1->SetAlign(TAlign::alTop);
    Panel1->SetAlignment(TAlignment::taRightJustify);
    // The trailing blanks hold the right-justified text away from the panel's edge.
    Panel1->SetCaption(QStringLiteral("TNumoraTable Manager v 0.5   "));
    Panel1->SetFont(MakeFont(QStringLiteral("Arial"), -20, fsItalic));
    Panel1->SetTabOrder(0);

    Label1 = new TLabel(this);
    Label1->SetName(QStringLiteral("Label1"));
    Label1->SetParent(Panel1);
    Label1->SetBounds(16, 8, 161, 16);
    Label1->SetCaption(QStringLiteral("Database alias or path:"));
    Label1->SetFont(MakeFont(QStringLiteral("Arial"), -13, fsItalic));

    SpeedButton1 = new TSpeedButton(this);
    SpeedButton1->SetName(QStringLiteral("SpeedButton1"));
    SpeedButton1->SetParent(Panel1);
    SpeedButton1->SetBounds(184, 24, 57, 25);
    SpeedButton1->SetCaption(QStringLiteral("open"));
    SpeedButton1->SetFont(MakeFont(QStringLiteral("Arial"), -11, fsItalic));
    SpeedButton1->SetGlyph(openGlyph());
    // Must agree with openGlyph, which draws the normal and the greyed picture in one image.
    SpeedButton1->SetNumGlyphs(2);

    EditDBName = new TEdit(this);
    EditDBName->SetName(QStringLiteral("EditDBName"));
    EditDBName->SetParent(Panel1);
    EditDBName->SetBounds(16, 24, 161, 24);
    EditDBName->SetFont(MakeFont(QStringLiteral("Arial"), -13, fsItalic));
    EditDBName->SetTabOrder(0);
    EditDBName->SetText(QStringLiteral("dorirevera"));

    DBGrid1 = new TDBGrid(this);
    DBGrid1->SetName(QStringLiteral("DBGrid1"));
    DBGrid1->SetParent(this);
    // The top of 73 is the height of Panel1; the alignment then gives the grid the room the panel
    // leaves.
    DBGrid1->SetBounds(0, 73, 673, 175);
    DBGrid1->SetAlign(TAlign::alClient);
    DBGrid1->SetTabOrder(1);
    DBGrid1->SetTitleFont(MakeFont(QStringLiteral("MS Sans Serif"), -11));

    Table1 = new TTable(this);
    Table1->SetName(QStringLiteral("Table1"));
    // Holds only until SpeedButton1Click replaces it with the text of EditDBName.
    Table1->SetDatabaseName(QStringLiteral(".\\"));
    // The same name stands in the CREATE TABLE statement below, so the two have to change
    // together.
    Table1->SetTableName(QStringLiteral("NUMORA"));

    DataSource1 = new TDataSource(this);
    DataSource1->SetName(QStringLiteral("DataSource1"));

    MainMenu1 = new TMainMenu(this);
    MainMenu1->SetName(QStringLiteral("MainMenu1"));
    File1 = new TMenuItem(this);
    File1->SetName(QStringLiteral("File1"));
    File1->SetCaption(QStringLiteral("&File"));
    // Items added to the menu's root form the bar; those added to File1 or N1 drop down from it.
    MainMenu1->Items()->Add(File1);
    Exit1 = new TMenuItem(this);
    Exit1->SetName(QStringLiteral("Exit1"));
    Exit1->SetCaption(QStringLiteral("E&xit"));
    File1->Add(Exit1);
    N1 = new TMenuItem(this);
    N1->SetName(QStringLiteral("N1"));
    N1->SetCaption(QStringLiteral("&?"));
    MainMenu1->Items()->Add(N1);
    AboutTNumoraTable1 = new TMenuItem(this);
    AboutTNumoraTable1->SetName(QStringLiteral("AboutTNumoraTable1"));
    AboutTNumoraTable1->SetCaption(QStringLiteral("&About TNumoraTable..."));
    N1->Add(AboutTNumoraTable1);

    // References between components, once all exist; then the events.
    SetMenu(MainMenu1);
    // The grid knows only the data source, so its rows appear and vanish as Table1 opens and
    // closes.
    DBGrid1->SetDataSource(DataSource1);
    DataSource1->SetDataSet(Table1);

    // The lambdas capture the form itself, so they must not be called once it is gone.
    SpeedButton1->OnClick = [this](TObject* sender) { SpeedButton1Click(sender); };
    Table1->BeforePost = [this](TDataSet* dataSet) { Table1BeforePost(dataSet); };
    Exit1->OnClick = [this](TObject* sender) { Exit1Click(sender); };
    AboutTNumoraTable1->OnClick = [this](TObject* sender) { AboutTNumoraTable1Click(sender); };
}

void TForm1::AboutTNumoraTable1Click(TObject*) {
    // Uses the one shared box, which must have been created before this command is chosen. Its
    // modal result is not needed.
    AboutBox->ShowModal();
}

void TForm1::Exit1Click(TObject*) {
    Close();
}

void TForm1::SpeedButton1Click(TObject*) {
    // Closing first drops an unposted edit; the name can only change on a
    // closed table.
    Table1->Close();
    // Taken exactly as typed, with no trimming or check.
    const QString name = EditDBName->Text();
    Table1->SetDatabaseName(name);
    try {
        // Only an EDBEngineError leads to the question below; other exception types leave the
        // handler at once.
        Table1->Open();
    } catch (const EDBEngineError&) {
        // Any answer but OK rethrows the engine's original error, and nothing is created.
        if (Application->MessageBox(
                QStringLiteral("Can't find NUMORA table. Do you want it to be created?"),
                QStringLiteral("Warning!"), MB_OKCANCEL) != IDOK)
            throw;
        {
            // The inner block destroys the query before the table is opened again.
            const auto query = std::make_unique<TQuery>(this);
            // Read from Table1, so the new table goes to the database that was just tried.
            query->SetDatabaseName(Table1->DatabaseName());
            query->SQL().clear();
            // SetGeneratorValue reaches these columns by position: 0 is TABLENAME, 1 FIELDNAME and
            // 2 GEN. The key on TABLENAME allows one row for each table name.
            query->SQL().append(QStringLiteral(
                "CREATE TABLE NUMORA(TABLENAME CHAR(50),FIELDNAME CHAR(30), GEN INTEGER, "
                "PRIMARY KEY(TABLENAME))"));
            query->ExecSQL();
        }
        // A failure here or in ExecSQL goes to the caller, as a catch block does not catch its own
        // exceptions; the question is not asked twice.
        Table1->Open();
    }
}
