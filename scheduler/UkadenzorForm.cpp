// The form description of the main window: every component with its properties, and the binding
// of every event to its handler. Sizes and positions are pixels at 96 pixels per inch; FormCreate
// scales the window and five column widths to the screen.
#include "Ukadenzor.h"

#include "mapi/Mapi.h"

#include <QPainter>
#include <QPainterPath>
#include <QSysInfo>

using namespace vcl;

// Stays null until the program block creates the form; the destructor clears it again when this
// form is the one registered.
TfrmKadenzor *frmKadenzor = nullptr;

namespace {

// ---- the three pictures of ImageList1, 32 x 32 on a transparent ground ----

QImage transparentPicture()
{
    // Premultiplied ARGB filled with transparent, so every pixel a picture leaves undrawn shows
    // whatever lies behind the tray icon or the image.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The program's symbol: a clock face with a green arrow running round it.
void drawSymbol(QPainter &p)
{
    // The face is a 24-pixel circle from (4, 4), so its radius is 12 around (16, 16).
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(24, 60, 130), 2));
    p.setBrush(QColor(250, 250, 244));
    p.drawEllipse(QRectF(4, 4, 24, 24));
    p.setPen(QPen(QColor(24, 60, 130), 1));
    // Twelve marks, one every 30 degrees, drawn from radius 10.5 inward. Marks 0, 3, 6 and 9 (i %
    // 3 == 0) end at radius 8, so they are 2.5 pixels long; the others end at 9.5 and are 1 pixel
    // long.
    for (int i = 0; i < 12; ++i) {
        // save and restore undo each mark's translate and rotate, so each rotation starts again
        // from the unrotated painter rather than adding up.
        p.save();
        p.translate(16, 16);
        p.rotate(i * 30.0);
        p.drawLine(QPointF(0, -10.5), QPointF(0, i % 3 == 0 ? -8 : -9.5));
        p.restore();
    }
    // The first hand runs straight up, 7.5 pixels long; the second runs to (21.5, 18), 5.5 right
    // and 2 down from the centre.
    p.setPen(QPen(QColor(20, 20, 20), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 16), QPointF(16, 8.5));
    p.drawLine(QPointF(16, 16), QPointF(21.5, 18));
    p.setPen(QPen(QColor(30, 150, 60), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc starts at 100 degrees, just left of twelve, and spans -70, so it runs clockwise to 30
    // degrees. With its radius of 14.5 it ends near (28.6, 8.75).
    p.drawArc(QRectF(1.5, 1.5, 29, 29), 100 * 16, -70 * 16);
    // The filled triangle (26.5, 6), (29.5, 12.5), (23, 11.5) lies around the arc's end near
    // (28.6, 8.75) and forms the arrow's head.
    QPainterPath head;
    head.moveTo(26.5, 6);
    head.lineTo(29.5, 12.5);
    head.lineTo(23, 11.5);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 150, 60));
    p.drawPath(head);
}

QImage programSymbol()
{
    QImage image = transparentPicture();
    QPainter p(&image);
    drawSymbol(p);
    return image;
}

// The program symbol inside a red frame; it is picture 1 of ImageList1.
QImage framedSymbol()
{
    QImage image = transparentPicture();
    QPainter p(&image);
    drawSymbol(p);
    // Antialiasing is switched off, so the one-pixel lines fall on whole pixels. The first
    // rectangle covers the pixel rows and columns 0 and 31, the second 1 and 30, which together
    // make a frame two pixels deep along every edge.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(220, 0, 0), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, 31, 31);
    p.drawRect(1, 1, 29, 29);
    return image;
}

// Picture 2 of ImageList1: a cross on its own, without the symbol.
QImage redCross()
{
    QImage image = transparentPicture();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The round caps reach 3 pixels, half the pen width, past each end point. The strokes from 7
    // to 25 therefore cover about 4 to 28 and stay inside the 32-pixel picture.
    p.setPen(QPen(QColor(215, 0, 0), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 7), QPointF(25, 25));
    p.drawLine(QPointF(25, 7), QPointF(7, 25));
    return image;
}

// Adds a field object to table under a Latin-1 name. Size and required are passed on to AddField
// as they are; the description uses a size of 0 for fields without a length.
db::TField *field(db::TDBISAMTable *table, const char *name, db::TFieldType type, int size, bool required)
{
    return table->AddField(QString::fromLatin1(name), type, size, required);
}

} // namespace

// The outbox is made in the initializer, before any component exists, so SendErrorMail can
// dereference mailOutbox_ at any time the form exists. The components are created before the
// events are bound, because BindEvents assigns to handlers of components it reaches through the
// member pointers.
TfrmKadenzor::TfrmKadenzor(QWidget *owner) : TForm(owner), mailOutbox_(std::make_unique<mapi::MailOutbox>())
{
    CreateComponents();
    BindEvents();
}

// Children are deleted in reverse creation order. The table objects sit in unique_ptr members,
// which are destroyed only after this body has run.
TfrmKadenzor::~TfrmKadenzor()
{
    // Free has already freed the components; a form deleted otherwise frees them here, newest
    // first, while the table objects they show still exist.
    const QObjectList kids = children();
    for (auto it = kids.crbegin(); it != kids.crend(); ++it)
        delete *it;
    if (frmKadenzor == this)
        frmKadenzor = nullptr;
}

// =============================================================================================
// The form description.

void TfrmKadenzor::CreateComponents()
{
    // ---- the form ----
    SetName(QStringLiteral("frmKadenzor"));
    SetCaption(QStringLiteral("Wendelmark 1.03"));
    SetWidth(731);
    SetHeight(479);
    SetPosition(poDefaultPosOnly);
    SetHelpContext(1);
    Font()->Set(QStringLiteral("MS Sans Serif"), -11);
    // The background is the desktop's button face already; setting it would also grey the
    // grid and the edit fields, which inherit the form's palette here.

    // ---- sessions ----
    ownedSession1_ = std::make_unique<db::TDBISAMSession>(QStringLiteral("ses"));
    // The grid's table object tblTimer finds this session by its name "ses".
    DBISAMSession1 = ownedSession1_.get();
    DBISAMSession1->LockRetryCount = 15;
    DBISAMSession1->LockWaitTime = 100;
    DBISAMSession1->SetStrictChangeDetection(true);
    DBISAMSession1->SetLanguageID(1031);
    DBISAMSession1->SetSortID(0);
    DBISAMSession1->SetKeepConnections(false);
    // Activated here, while the table objects that use it are still closed.
    DBISAMSession1->SetActive(true);

    ownedSession2_ = std::make_unique<db::TDBISAMSession>(QStringLiteral("Session2"));
    // The tick's table object tblTimer2 finds this session by its name "Session2". Its strict
    // change detection is off, unlike the first session's.
    DBISAMSession2 = ownedSession2_.get();
    DBISAMSession2->LockRetryCount = 15;
    DBISAMSession2->LockWaitTime = 100;
    DBISAMSession2->SetStrictChangeDetection(false);
    DBISAMSession2->SetLanguageID(1031);
    DBISAMSession2->SetSortID(0);
    DBISAMSession2->SetKeepConnections(false);
    DBISAMSession2->SetActive(true);

    // ---- table objects and their field objects; closed, named by FormCreate ----
    using namespace db;
    ownedTimer_ = std::make_unique<TDBISAMTable>();
    tblTimer = ownedTimer_.get();
    // SessionName must equal the name given to DBISAMSession1 above; a different text would put
    // the table in another session.
    tblTimer->SessionName = QStringLiteral("ses");
    tblTimer->Exclusive = false;
    tblTimer->SetAutoDisplayLabels(false);
    // With CopyOnAppend off, an appended row starts without the current row's values. The drop
    // handler and the new-row handler then fill it in.
    tblTimer->SetCopyOnAppend(false);
    tblTimerID = field(tblTimer, "ID", ftAutoInc, 0, false);
    tblTimerWochentag = field(tblTimer, "Wochentag", ftString, 15, true);
    tblTimerUhrzeit = field(tblTimer, "Uhrzeit", ftTime, 0, true);
    tblTimerAktiv = field(tblTimer, "Aktiv", ftString, 1, true);
    tblTimerStartzeit = field(tblTimer, "Startzeit", ftDateTime, 0, false);
    tblTimerIntervall = field(tblTimer, "Intervall", ftString, 1, true);
    tblTimerWindowState = field(tblTimer, "WindowState", ftString, 30, false);
    tblTimerParamter = field(tblTimer, "Paramter", ftString, 50, false);
    tblTimeroperation = field(tblTimer, "operation", ftString, 15, false);
    // Pfad holds at most 200 characters. The drop handler refuses longer names through FitsField
    // instead of storing them cut.
    tblTimerPfad = field(tblTimer, "Pfad", ftString, 200, true);
    tblTimernacholen = field(tblTimer, "nacholen", ftString, 1, false);
    // Described, never applied by the engine: the new-row handler sets the defaults.
    tblTimerAktiv->DefaultExpression = QStringLiteral("'Y'");
    tblTimerIntervall->DefaultExpression = QStringLiteral("'Y'");

    // A second table object over the same file, Timer.DAT, which FormCreate opens without a
    // repair. btnStartenClick and StartEntryFile read the entry to start from this object's
    // current row.
    ownedTimer2_ = std::make_unique<TDBISAMTable>();
    tblTimer2 = ownedTimer2_.get();
    tblTimer2->SessionName = QStringLiteral("Session2");
    tblTimer2->Exclusive = false;
    tblTimer2->SetAutoDisplayLabels(false);
    tblTimer2->SetCopyOnAppend(false);
    tblTimer2ID = field(tblTimer2, "ID", ftAutoInc, 0, false);
    tblTimer2Wochentag = field(tblTimer2, "Wochentag", ftString, 15, true);
    tblTimer2Uhrzeit = field(tblTimer2, "Uhrzeit", ftTime, 0, true);
    tblTimer2Aktiv = field(tblTimer2, "Aktiv", ftString, 1, true);
    tblTimer2Startzeit = field(tblTimer2, "Startzeit", ftDateTime, 0, false);
    tblTimer2Intervall = field(tblTimer2, "Intervall", ftString, 1, false);
    tblTimer2WindowState = field(tblTimer2, "WindowState", ftString, 30, false);
    tblTimer2Paramter = field(tblTimer2, "Paramter", ftString, 50, false);
    tblTimer2operation = field(tblTimer2, "operation", ftString, 15, false);
    tblTimer2Pfad = field(tblTimer2, "Pfad", ftString, 200, true);
    tblTimer2nacholen = field(tblTimer2, "nacholen", ftString, 1, false);

    // Opened exclusively, so this object alone may hold the log file open.
    ownedLog_ = std::make_unique<TDBISAMTable>();
    tblLog = ownedLog_.get();
    tblLog->SessionName = QString(); // the engine's automatic session "Default"
    tblLog->Exclusive = true;
    tblLog->SetAutoDisplayLabels(false);
    tblLog->SetCopyOnAppend(false);
    tblLogID = field(tblLog, "ID", ftAutoInc, 0, true);
    tblLogPfad = field(tblLog, "Pfad", ftString, 250, true);
    tblLogFehler = field(tblLog, "Fehler", ftString, 30, false);
    tblLogZeit = field(tblLog, "Zeit", ftDateTime, 0, false);

    // The data source links the grid and the navigator to tblTimer, not to tblTimer2.
    DataSource1 = new TDataSource(this);
    DataSource1->SetName(QStringLiteral("DataSource1"));
    DataSource1->SetDataSet(tblTimer);

    // ---- the schedule grid ----
    dxDBGrid1 = new TdxDBGrid(this);
    dxDBGrid1->SetName(QStringLiteral("dxDBGrid1"));
    dxDBGrid1->SetBounds(0, 0, 723, 350);
    dxDBGrid1->SetAlign(alClient);
    dxDBGrid1->SetHelpContext(1);
    dxDBGrid1->SetDataSource(DataSource1);
    // Rows are identified by the autoincrement ID. btnStartenClick uses the same ID to find the
    // grid's row in the tick's view.
    dxDBGrid1->SetKeyField(QStringLiteral("ID"));
    dxDBGrid1->SetLookAndFeel(lfFlat);
    dxDBGrid1->SetHeaderPanelRowCount(1);
    dxDBGrid1->SetPreviewFieldName(QStringLiteral("Pfad"));
    dxDBGrid1->SetPreviewLines(1);
    // Automatic drag mode lets rows be dragged. dxDBGrid1DragOver accepts them over the grid, but
    // no drop handler takes them.
    dxDBGrid1->SetDragMode(dmAutomatic);
    // edgoStoreToIniFile keeps the column layout in the file and section set below. FormCreate
    // asks each column whether its width came from that layout, so that a stored width is not
    // scaled a second time.
    dxDBGrid1->SetOptionsBehavior({edgoAutoSort, edgoDragCollapse, edgoDragExpand, edgoDragScroll, edgoEditing,
                                   edgoEnterShowEditor, edgoImmediateEditor, edgoStoreToIniFile, edgoTabs,
                                   edgoTabThrough, edgoVertThrough});
    dxDBGrid1->SetOptionsCustomize({edgoBandSizing, edgoColumnSizing});
    dxDBGrid1->SetOptionsView({edgoBandHeaderWidth, edgoPreview, edgoShowButtonAlways, edgoUseBitmap});
    dxDBGrid1->SetOptionsDB({edgoCancelOnExit, edgoCanDelete, edgoCanInsert, edgoCanNavigation, edgoConfirmDelete,
                             edgoUseBookmarks});
    // A bare name: the layout lies in the current folder of the start.
    dxDBGrid1->SetIniFileName(QStringLiteral("wendelmark.ini"));
    dxDBGrid1->SetIniSectionName(QStringLiteral("Gitter"));

    // Generic in the column type, so each call returns the concrete column class the member is
    // declared with. A null caption leaves the caption unset.
    auto column = [this](auto *c, const char *name, const char *fieldName, const char *caption, int width) {
        c->SetName(QString::fromLatin1(name));
        c->SetFieldName(QString::fromLatin1(fieldName));
        if (caption)
            c->SetCaption(QString::fromUtf8(caption));
        c->SetWidth(width);
        return c;
    };
    // ID is hidden, and FormCreate does not scale its width.
    dxDBGrid1ID = column(new TdxDBGridMaskColumn(dxDBGrid1), "dxDBGrid1ID", "ID", nullptr, 58);
    dxDBGrid1ID->SetVisible(false);
    dxDBGrid1Wochentag =
        column(new TdxDBGridPopupColumn(dxDBGrid1), "dxDBGrid1Wochentag", "Wochentag", nullptr, 94);
    dxDBGrid1Uhrzeit = column(new TdxDBGridTimeColumn(dxDBGrid1), "dxDBGrid1Uhrzeit", "Uhrzeit", "Zeit/Intervall", 68);
    // The Pfad column gets two buttons, an ellipsis and a down arrow. A click on either reaches
    // dxDBGrid1PfadButtonClick together with the button's index.
    dxDBGrid1Pfad = column(new TdxDBGridButtonColumn(dxDBGrid1), "dxDBGrid1Pfad", "Pfad", "Aktion", 190);
    dxDBGrid1Pfad->AddButton(bkEllipsis);
    dxDBGrid1Pfad->AddButton(bkDown, true);
    // The column shows the field "Paramter" under the caption "Parameter".
    dxDBGrid1Parameter = column(new TdxDBGridColumn(dxDBGrid1), "dxDBGrid1Parameter", "Paramter", "Parameter", 56);
    dxDBGrid1Intervall = column(new TdxDBGridCheckColumn(dxDBGrid1), "dxDBGrid1Intervall", "Intervall", nullptr, 43);
    dxDBGrid1Nachholen = column(new TdxDBGridCheckColumn(dxDBGrid1), "dxDBGrid1Nachholen", "nacholen", "Nachholen", 41);
    dxDBGrid1Aktiv = column(new TdxDBGridCheckColumn(dxDBGrid1), "dxDBGrid1Aktiv", "Aktiv", nullptr, 30);
    dxDBGrid1Aktiv->SetMinWidth(20);
    // The three check columns store "Y" and "N". These are the same texts that the drop handler
    // writes into Aktiv and that the described defaults use.
    for (TdxDBGridCheckColumn *check : {dxDBGrid1Intervall, dxDBGrid1Nachholen, dxDBGrid1Aktiv}) {
        check->SetValueChecked(QStringLiteral("Y"));
        check->SetValueUnchecked(QStringLiteral("N"));
    }
    dxDBGrid1Startzeit =
        column(new TdxDBGridPopupColumn(dxDBGrid1), "dxDBGrid1Startzeit", "Startzeit", nullptr, 119);
    dxDBGrid1Startzeit->SetHideEditCursor(true);
    dxDBGrid1WindowState =
        column(new TdxDBGridPickColumn(dxDBGrid1), "dxDBGrid1WindowState", "WindowState", nullptr, 85);
    // These four texts are what the WindowState field can hold when chosen from the list.
    // StartEntryFile passes the field's text on to StartFile.
    dxDBGrid1WindowState->SetItems({QStringLiteral("Standard"), QStringLiteral("maximiert"),
                                    QStringLiteral("minimiert"), QStringLiteral("versteckt")});

    // ---- record navigator, then the bottom panel, both as wide as the window ----
    DBNavigator1 = new TDBNavigator(this);
    DBNavigator1->SetName(QStringLiteral("DBNavigator1"));
    // The navigator sits at 375 and the panel at 400. Both are aligned to the bottom under the
    // client-aligned grid, which takes the height that remains.
    DBNavigator1->SetBounds(0, 375, 723, 25);
    DBNavigator1->SetAlign(alBottom);
    DBNavigator1->SetDataSource(DataSource1);
    // All navigator buttons are shown, including insert and delete, which the grid's database
    // options allow as well.
    DBNavigator1->SetVisibleButtons(AllNavigatorButtons);
    DBNavigator1->SetShowHint(true);

    Panel1 = new TPanel(this);
    Panel1->SetName(QStringLiteral("Panel1"));
    Panel1->SetBounds(0, 400, 723, 52);
    Panel1->SetAlign(alBottom);

    auto button = [this](TButton *b, const char *name, const char *caption, int l, int t, int w, int h) {
        b->SetName(QString::fromLatin1(name));
        b->SetCaption(QString::fromUtf8(caption));
        b->SetBounds(l, t, w, h);
        return b;
    };
    auto checkBox = [this](TCheckBox *c, const char *name, const char *caption, int l, int t, int w, int h) {
        c->SetName(QString::fromLatin1(name));
        c->SetCaption(QString::fromUtf8(caption));
        c->SetBounds(l, t, w, h);
        return c;
    };
    // In tab order.
    btnStarten = button(new TButton(Panel1), "btnStarten", "&Starten", 8, 3, 97, 20);
    Button1 = button(new TButton(Panel1), "Button1", "Startzeit &berechnen", 8, 27, 97, 20);
    Button2 = button(new TButton(Panel1), "Button2", "&LogDB ansehen", 120, 3, 97, 20);
    chkminimized = checkBox(new TCheckBox(Panel1), "chkminimized", "&minimiert starten", 258, 2, 97, 17);
    chkAktiviert = checkBox(new TCheckBox(Panel1), "chkAktiviert", "A&ktiviert starten", 258, 18, 97, 17);
    // The help context is 1001, different from the 1 of the form and the grid.
    chkAktiviert->SetHelpContext(1001);
    chkAutostart = checkBox(new TCheckBox(Panel1), "chkAutostart", "A&utostart", 258, 34, 97, 17);
    chkAutostart->SetHint(QStringLiteral("Autostart löschen erfordert Administrationsrechte unter NT"));
    chkAutostart->SetShowHint(true);
    edMail = new TdxEdit(Panel1);
    edMail->SetName(QStringLiteral("edMail"));
    edMail->SetBounds(432, 27, 121, 21);
    chkMail = checkBox(new TCheckBox(Panel1), "chkMail", "Mail nur beim &ersten Fehler", 392, 2, 153, 17);
    btnHelp = button(new TButton(Panel1), "btnHelp", "Hilfe", 120, 27, 97, 20);
    // Those that take no focus.
    Label1 = new TLabel(Panel1);
    Label1->SetName(QStringLiteral("Label1"));
    Label1->SetBounds(392, 33, 35, 13);
    Label1->SetCaption(QStringLiteral("E-Mail :")); // takes the size of its text
    Image1 = new TImage(Panel1);
    Image1->SetName(QStringLiteral("Image1"));
    Image1->SetBounds(568, 10, 32, 32);
    Image1->SetHint(QStringLiteral("klicken um die Fehleranzeige zu entfernen"));
    Image1->SetShowHint(true);
    Image1->SetTransparent(true);
    // AutoSize lets the image take the size of the picture it is given. Image1Click is bound to it
    // in BindEvents.
    Image1->SetAutoSize(true);
    Image1->SetVisible(true);
    btnAktiv = new TSpeedButton(Panel1);
    btnAktiv->SetName(QStringLiteral("btnAktiv"));
    btnAktiv->SetCaption(QStringLiteral("&Aktiv"));
    btnAktiv->SetBounds(624, 2, 75, 47);
    // Alone in group 2 with AllowAllUp, the speed button toggles between down and up on each
    // click. It starts down; FormCreate calls btnAktivClick when the timer comes out disabled.
    btnAktiv->SetGroupIndex(2);
    btnAktiv->SetAllowAllUp(true);
    btnAktiv->SetDown(true);
    btnAktiv->SetFlat(false);

    // ---- the hidden keyword list and the two pop-ups of the grid ----
    ListBox = new TListBox(this);
    ListBox->SetName(QStringLiteral("ListBox"));
    ListBox->SetBounds(0, 0, 121, 57);
    ListBox->SetItemHeight(13);
    ListBox->SetItems({QStringLiteral("herunterfahren"), QStringLiteral("herunterfahren hart"),
                       QStringLiteral("Neustart"), QStringLiteral("Neustart hart")});
    ListBox->SetVisible(false);

    // The weekday pop-up has nine entries: the seven days, then "Jeden Tag" and "Monatlich".
    // "Jeden Tag" is the same text the drop handler stores for a new row.
    chkWochentag = new TRzCheckList(this);
    chkWochentag->SetName(QStringLiteral("chkWochentag"));
    chkWochentag->SetBounds(0, 0, 89, 137);
    chkWochentag->SetItemHeight(15);
    chkWochentag->SetBorderStyle(bsNone);
    chkWochentag->SetFrameStyle(fsStatus);
    chkWochentag->SetItems({QStringLiteral("Montag"), QStringLiteral("Dienstag"), QStringLiteral("Mittwoch"),
                            QStringLiteral("Donnerstag"), QStringLiteral("Freitag"), QStringLiteral("Samstag"),
                            QStringLiteral("Sonntag"), QStringLiteral("Jeden Tag"), QStringLiteral("Monatlich")});
    // A click anywhere on an item toggles its box, and each change reaches chkWochentagChange.
    chkWochentag->SetToggleOnItemClick(true);
    chkWochentag->SetVisible(false);

    dxEditStyleController1 = new TdxEditStyleController(this);
    dxEditStyleController1->SetName(QStringLiteral("dxEditStyleController1"));
    dxEditStyleController1->SetBorderStyle(xbsFlat);
    dxEditStyleController1->SetHotTrack(true);

    // The start-time pop-up: a 153-pixel calendar at the top, then the label and the time edit
    // below it, all inside 209 pixels. It is hidden until the Startzeit column opens it.
    pnlZeit = new TPanel(this);
    pnlZeit->SetName(QStringLiteral("pnlZeit"));
    pnlZeit->SetBounds(0, 0, 190, 209);
    pnlZeit->SetBevelOuter(bvNone);
    Calendar = new TMonthCalendar(pnlZeit);
    Calendar->SetName(QStringLiteral("Calendar"));
    Calendar->SetBounds(0, 0, 190, 153);
    Calendar->SetAlign(alTop);
    Label2 = new TLabel(pnlZeit);
    Label2->SetName(QStringLiteral("Label2"));
    Label2->SetBounds(8, 160, 27, 13);
    Label2->SetCaption(QStringLiteral("Zeit :"));
    edZeit = new TdxTimeEdit(pnlZeit);
    edZeit->SetName(QStringLiteral("edZeit"));
    edZeit->SetBounds(8, 176, 73, 21);
    // Only edZeit uses this style controller, so it alone gets the flat, hot-tracked border.
    edZeit->SetStyleController(dxEditStyleController1);
    pnlZeit->SetVisible(false);

    // The popup columns show these hidden controls; the InitPopup and CloseUp handlers fill them
    // and read them back.
    dxDBGrid1Wochentag->SetPopupControl(chkWochentag);
    dxDBGrid1Wochentag->SetPopupFormBorderStyle(pbsSysPanel);
    dxDBGrid1Startzeit->SetPopupControl(pnlZeit);
    dxDBGrid1Startzeit->SetPopupFormBorderStyle(pbsSysPanel);

    // ---- tray icon with its pictures and menu ----
    ImageList1 = new TImageList(this);
    ImageList1->setObjectName(QStringLiteral("ImageList1"));
    ImageList1->SetWidth(32);
    ImageList1->SetHeight(32);
    // The order of adding sets the indexes: 0 the symbol, 1 the framed symbol, 2 the cross. The
    // tray's IconIndex and any later index choice depend on that order.
    ImageList1->Add(programSymbol());
    ImageList1->Add(framedSymbol());
    ImageList1->Add(redCross());

    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->SetName(QStringLiteral("PopupMenu1"));
    // The menu items are owned by the form, not by the menu. PopupMenu1->Add only places them in
    // the menu.
    Beenden1 = new TMenuItem(this);
    Beenden1->SetName(QStringLiteral("Beenden1"));
    Beenden1->SetCaption(QStringLiteral("Beenden"));
    PopupMenu1->Add(Beenden1);
    Wiederherstellen1 = new TMenuItem(this);
    Wiederherstellen1->SetName(QStringLiteral("Wiederherstellen1"));
    Wiederherstellen1->SetCaption(QStringLiteral("Wiederherstellen"));
    PopupMenu1->Add(Wiederherstellen1);

    Tray = new TRzTrayIcon(this);
    Tray->SetName(QStringLiteral("Tray"));
    Tray->SetHint(QStringLiteral("Kadenzor"));
    Tray->SetIcons(ImageList1);
    // The tray starts on picture 0, the plain program symbol.
    Tray->SetIconIndex(0);
    Tray->SetPopupMenu(PopupMenu1);

    // ---- the tick's timer and the file dialog ----
    Timer = new TTimer(this);
    Timer->SetName(QStringLiteral("Timer"));
    // With an interval of 1500 the tick runs every 1.5 seconds. Enabled is set here, but
    // FormCreate sets it again from the "aktiviert" setting.
    Timer->SetInterval(1500);
    Timer->SetEnabled(true);

    OpenDialog = new TOpenDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->SetDefaultExt(QStringLiteral("*.exe"));
    OpenDialog->SetFilter(QStringLiteral("Ausführbar|*.exe;*.bat;*.com;*.cmd|Alle|*.*"));
    // The filter index counts from 1, so the dialog opens on the first pair, "Ausführbar", which
    // lists .exe, .bat, .com and .cmd.
    OpenDialog->SetFilterIndex(1);
    // The network root of this computer. No such folder exists here; the dialog then opens the
    // user's home folder.
    OpenDialog->SetInitialDir(QStringLiteral("\\\\") + QSysInfo::machineHostName());
    // ofNoChangeDir: a chosen file must not move the current folder, where the grid keeps its
    // layout.
    OpenDialog->SetOptions({ofHideReadOnly, ofFileMustExist, ofEnableSizing, ofNoChangeDir});
}

// Called once from the constructor, after CreateComponents, because every assignment goes through
// a member pointer that only CreateComponents sets.
void TfrmKadenzor::BindEvents()
{
    OnCreate = [this](TObject *Sender) { FormCreate(Sender); };
    OnCloseQuery = [this](TObject *Sender, bool &CanClose) { FormCloseQuery(Sender, CanClose); };
    OnClose = [this](TObject *Sender, TCloseAction &Action) { FormClose(Sender, Action); };
    // FormDestroy gives the grid back its saved window procedure before the components are freed.
    OnDestroy = [this](TObject *Sender) { FormDestroy(Sender); };
    // A session-end query sent to the form goes to shutdown.
    BindMessage(win32::WM_QUERYENDSESSION, [this](win32::TMessage &Msg) { shutdown(Msg); });

    dxDBGrid1->OnChangeColumn = [this](TObject *Sender, TdxTreeListNode *Node, int Column) {
        dxDBGrid1ChangeColumn(Sender, Node, Column);
    };
    dxDBGrid1->OnDragOver = [this](TObject *Sender, TObject *Source, int X, int Y, TDragState State, bool &Accept) {
        dxDBGrid1DragOver(Sender, Source, X, Y, State, Accept);
    };
    // The grid's window procedure is replaced at start-up (LBWindowProc), not here.
    dxDBGrid1Wochentag->OnInitPopup = [this](TObject *Sender) { dxDBGrid1WochentagInitPopup(Sender); };
    dxDBGrid1Wochentag->OnCloseUp = [this](TObject *Sender, QString &Text, bool &Accept) {
        dxDBGrid1WochentagCloseUp(Sender, Text, Accept);
    };
    dxDBGrid1Pfad->OnButtonClick = [this](TObject *Sender, int AbsoluteIndex) {
        dxDBGrid1PfadButtonClick(Sender, AbsoluteIndex);
    };
    dxDBGrid1Pfad->OnCustomDrawCell = [this](TObject *Sender, QPainter *ACanvas, const QRect &ARect,
                                             TdxTreeListNode *ANode, TdxDBGridColumn *AColumn, bool ASelected,
                                             bool AFocused, bool ANewItemRow, QString &AText, TColor &AColor,
                                             TFont *AFont, Qt::Alignment &AAlignment, bool &ADone) {
        dxDBGrid1PfadCustomDrawCell(Sender, ACanvas, ARect, ANode, AColumn, ASelected, AFocused, ANewItemRow, AText,
                                    AColor, AFont, AAlignment, ADone);
    };
    dxDBGrid1Startzeit->OnInitPopup = [this](TObject *Sender) { dxDBGrid1StartzeitInitPopup(Sender); };
    dxDBGrid1Startzeit->OnCloseUp = [this](TObject *Sender, QString &Text, bool &Accept) {
        dxDBGrid1StartzeitCloseUp(Sender, Text, Accept);
    };
    // Panel1DragOver leaves Accept as it came in.
    Panel1->OnDragOver = [this](TObject *Sender, TObject *Source, int X, int Y, TDragState State, bool &Accept) {
        Panel1DragOver(Sender, Source, X, Y, State, Accept);
    };
    btnStarten->OnClick = [this](TObject *Sender) { btnStartenClick(Sender); };
    Button1->OnClick = [this](TObject *Sender) { Button1Click(Sender); };
    Button2->OnClick = [this](TObject *Sender) { Button2Click(Sender); };
    btnHelp->OnClick = [this](TObject *Sender) { btnHelpClick(Sender); };
    chkminimized->OnClick = [this](TObject *Sender) { chkminimizedClick(Sender); };
    chkAktiviert->OnClick = [this](TObject *Sender) { chkAktiviertClick(Sender); };
    chkAutostart->OnClick = [this](TObject *Sender) { chkAutostartClick(Sender); };
    chkMail->OnClick = [this](TObject *Sender) { chkMailClick(Sender); };
    edMail->OnChange = [this](TObject *Sender) { edMailChange(Sender); };
    Image1->OnClick = [this](TObject *Sender) { Image1Click(Sender); };
    // The switch's handler is also the one FormCreate calls directly when the scheduler starts
    // switched off.
    btnAktiv->OnClick = [this](TObject *Sender) { btnAktivClick(Sender); };
    ListBox->OnClick = [this](TObject *Sender) { ListBoxClick(Sender); };
    chkWochentag->OnChange = [this](TObject *Sender, int Index, TCheckBoxState NewState) {
        chkWochentagChange(Sender, Index, NewState);
    };
    edZeit->OnValidate = [this](TObject *Sender, QString &ErrorText, bool &Accept) {
        edZeitValidate(Sender, ErrorText, Accept);
    };
    // Each tick of the 1.5-second timer runs TimerTimer.
    Timer->OnTimer = [this](TObject *Sender) { TimerTimer(Sender); };
    Tray->OnMinimizeApp = [this](TObject *Sender) { TrayMinimizeApp(Sender); };
    Beenden1->OnClick = [this](TObject *Sender) { Beenden1Click(Sender); };
    Wiederherstellen1->OnClick = [this](TObject *Sender) { Wiederherstellen1Click(Sender); };
    // AfterInsert also fires for rows that WMDROPFILES appends. The drop handler then overwrites
    // Pfad, Wochentag, Uhrzeit, Aktiv and Startzeit after the insert defaults are set.
    tblTimer->AfterInsert = [this](db::TDataSet *DataSet) { tblTimerAfterInsert(DataSet); };
    tblTimer->BeforePost = [this](db::TDataSet *DataSet) { tblTimerBeforePost(DataSet); };
    // Only tblTimer, the grid's view, gets these three handlers; tblTimer2 and tblLog have none
    // bound here.
    tblTimer->BeforeScroll = [this](db::TDataSet *DataSet) { tblTimerBeforeScroll(DataSet); };
}
