// The program in German (this test runs under LANG=de_DE.UTF-8): the catalogue
// is complete and keeps what the code fills in, every text the windows show is
// German, the messages too, and which locales find the translation.
#include "LayoutChecks.h"
#include "StandInDialogs.h"
#include "TestSupport.h"
#include "core/UnitBasic.h"
#include "gui/Platform/Guard.h"
#include "gui/Startup.h"
#include "gui/Translations.h"
#include "gui/UnitAbout.h"
#include "gui/UnitMain.h"
#include "gui/UnitPrview.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QXmlStreamReader>

namespace {

struct Message {
    QString context;
    QString source;
    QString translation;
    bool finished = false;
};

// An element's text, with the line feeds and such that lupdate writes as <byte value="xd"/>.
QString ReadText(QXmlStreamReader& xml) {
    QString text;
    // The reader comes in on the start tag and leaves on its end tag, which ReadCatalogue() relies
    // on to go on from there. The end tag of a byte element is passed over, so text after it is
    // still collected. The end of any other child would stop the loop early.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters())
            text += xml.text();
        else if (xml.isStartElement() && xml.name() == u"byte")
            text += QChar(xml.attributes().value(QStringLiteral("value")).toUInt(nullptr, 16));
        else if (xml.isEndElement() && xml.name() != u"byte")
            break;
    }
    return text;
}

QList<Message> ReadCatalogue(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives an empty list, which initTestCase() reports as a failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Message> messages;
    QString context;
    QXmlStreamReader xml(&file);
    // readNextStartElement() gives false at an end tag, so the second condition keeps the walk
    // going through the whole tree. A parse error also counts as the end, and the messages read so
    // far are returned.
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"name") {
            // A context's name stands before its messages and holds for them until the next name.
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            // The entry is added before its parts are known; the source and translation elements
            // that follow fill in the last one. Without a translation element its text stays
            // empty, and the completeness test fails on that.
            messages.append({context, {}, {}, true});
        } else if (xml.name() == u"source" && !messages.isEmpty()) {
            messages.last().source = ReadText(xml);
        } else if (xml.name() == u"translation" && !messages.isEmpty()) {
            // The attribute must be read before ReadText() moves the reader on. A finished
            // translation has no type; "unfinished" or "obsolete" makes this false.
            messages.last().finished = xml.attributes().value(QStringLiteral("type")).isEmpty();
            messages.last().translation = ReadText(xml);
        }
    }
    return messages;
}

// What the code fills into a text: %1, %2, ..., and the progress bar's %v and %m.
QStringList Placeholders(const QString& text) {
    static const QRegularExpression marker(QStringLiteral("%[0-9vm]"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    // Sorting lets a translation change the order: "%2 von %1" matches "%1 of %2". Repeats are
    // kept, so a marker used twice in the source must come twice in the translation.
    found.sort();
    return found;
}

// The blanks and line breaks a text starts and ends with: the code joins texts on them.
QPair<QString, QString> Edges(const QString& text) {
    // The middle part is lazy, so the last group gets the whole run of blanks at the end: "
    // Ready:\n" gives " " and "\n". A text of blanks alone goes entirely into the first group.
    static const QRegularExpression edges(QStringLiteral("^(\\s*).*?(\\s*)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = edges.match(text);
    return {match.captured(1), match.captured(2)};
}

bool HasWords(const QString& text) {
    // Two letters in a row make a word, so "OK" counts, while "", "12" and "%p%" do not and need
    // no translation.
    return text.contains(QRegularExpression(QStringLiteral("[A-Za-zÄÖÜäöüß]{2,}")));
}

} // namespace

class TestTranslation : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QList<Message> catalogue;
    QSet<QString> german;
    // Created in init() and deleted in cleanup(); form is borrowed from windows and must not be
    // used after that.
    StandInDialogs* dialogs = nullptr;
    ProgramWindows* windows = nullptr;
    TFormMain* form = nullptr;

    // Every text of the three windows that the program wrote, not the user or a file.
    QStringList ShownTexts() {
        QList<QWidget*> roots{form, FormAbout, frmPrview};
        // The About window's product, version and addresses are data.
        const QList<QLabel*> data{FormAbout->lblSoftName, FormAbout->lblVerNumber, FormAbout->lblWebsite,
                                  FormAbout->lblEmail};
        // The walk over child widgets below does not reach the titles of the roots themselves, nor
        // the tab, header and menu texts, so they are collected first.
        QStringList texts{FormAbout->windowTitle(), frmPrview->windowTitle(), form->pb1->format()};
        for (int i = 0; i < form->pgc1->count(); ++i)
            texts << form->pgc1->tabText(i);
        // Column 0 is left out, so its header is not checked.
        for (int i = 1; i < form->lvMain->columnCount(); ++i)
            texts << form->lvMain->headerItem()->text(i);
        // Each entry of the menu bar must open a menu, since menu() is used without a test.
        // Separators add empty texts, which the word filter drops.
        for (QAction* menu : form->menuBar()->actions()) {
            texts << menu->text();
            for (QAction* action : menu->menu()->actions())
                texts << action->text();
        }
        for (QWidget* root : roots) {
            for (QWidget* w : root->findChildren<QWidget*>()) {
                // Qt's own parts (the tab bar's scroll buttons) speak through Qt's catalogue.
                if (qobject_cast<QTabBar*>(w->parentWidget()))
                    continue;
                texts << w->toolTip() << w->accessibleName();
                if (auto* button = qobject_cast<QAbstractButton*>(w))
                    texts << button->text();
                else if (auto* box = qobject_cast<QGroupBox*>(w))
                    texts << box->title();
                else if (auto* label = qobject_cast<QLabel*>(w); label && !data.contains(label))
                    texts << label->text();
            }
        }
        // A label already met in the walk does no harm here, because duplicates are removed below.
        texts << form->lblOpenVideo->text() << form->lblOpenVideo2->text() << form->lbl1->text()
              << form->lbl2->text() << form->lbl3->text() << form->lbl4->text()
              << form->lblOutputFolder->text();
        texts.removeIf([](const QString& text) { return !HasWords(text); });
        texts.removeDuplicates();
        return texts;
    }

private slots:
    void initTestCase() {
        catalogue = ReadCatalogue(QStringLiteral(QUORVANE_TEST_DATA "../../translations/quorvane_de.ts"));
        QVERIFY(!catalogue.isEmpty());
        for (const Message& message : catalogue)
            german << message.translation;
        AppPath = BinDir();
        SoftwareName = QStringLiteral("Quorvane");
        SoftwareVersion = QStringLiteral("0.1");
        SoftwareWebsite = QStringLiteral("https://www.quorvane.example/");
        SoftwareEmail = QStringLiteral("support@quorvane.example");
    }

    void init() {
        // The variable and its folder are in place before the windows are built. The directory
        // lasts for the whole run, so files one test leaves there are still present in the next.
        qputenv("APPDATA", dir.filePath("appdata").toUtf8());
        QDir().mkpath(dir.filePath("appdata"));
        dialogs = new StandInDialogs;
        windows = new ProgramWindows;
        form = &windows->main();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    void cleanup() {
        delete windows;
        delete dialogs;
    }

    void catalogueIsCompleteAndKeepsWhatTheCodeFillsIn() {
        for (const Message& m : catalogue) {
            const QString where = m.context + QStringLiteral(": ") + m.source;
            QVERIFY2(m.finished && !m.translation.isEmpty(), qPrintable(where));
            QVERIFY2(Placeholders(m.translation) == Placeholders(m.source), qPrintable(where));
            QVERIFY2(Edges(m.translation) == Edges(m.source), qPrintable(where));
            // This holds for every message, not just for file filters.
            QVERIFY2(!m.translation.contains(u'|'),
                     qPrintable(where + QStringLiteral(" (splits the file filter)")));
        }
    }

    void everyShownTextIsGerman() {
        QStringList english;
        for (const QString& text : ShownTexts()) {
            // The whole text must match, but not its context: a caption passes if it is the
            // translation of any message. A word that is alike in both languages passes too, as
            // long as the catalogue holds it.
            if (!german.contains(text))
                english << text;
        }
        QVERIFY2(english.isEmpty(), qPrintable(QStringLiteral("Not from the German catalogue: ") +
                                               english.join(QStringLiteral(" | "))));
        // The set cannot tell whether a caption sits on the right control, so a few are pinned by
        // name.
        QCOMPARE(form->pgc1->tabText(1), QStringLiteral("Video zu Live Photo (einfach)"));
        QCOMPARE(form->btnConvertGIF->text(), QStringLiteral("In GIF umwandeln"));
        QCOMPARE(form->btnAddFile->toolTip(), QStringLiteral("Eine Datei zur Liste hinzufügen. (Strg+O)"));
        QCOMPARE(form->chkShowOutputDirectory->text(), QStringLiteral(" Danach Ordner zeigen"));
        QCOMPARE(FormAbout->windowTitle(), QStringLiteral("Über"));
        // Qt's own texts follow: the buttons of message boxes and dialogs.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    }

    // The German captions fit their controls, which stay apart.
    void germanTextsFitTheirControls() {
        // The cast gives the list one pointer type, without which the loop could not deduce it.
        for (const QWidget* area :
             {form->ts1, form->ts3, form->ts4, static_cast<QWidget*>(form->GroupBox2)}) {
            const QString problem = LayoutProblems(area);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }

    void messagesAreGerman() {
        form->pgc1->setCurrentWidget(form->ts3);
        form->btnVideoToLp->click();
        // Comparing the whole list also proves that the click gave just one message.
        QCOMPARE(dialogs->messages, QStringList{"Öffnen Sie zuerst ein Video."});
        form->chkCustem->setChecked(true);
        form->edtWidth->setText("0");
        // A job that uses the size, with a row to work on.
        new QTreeWidgetItem(form->lvMain, QStringList{"0", dir.filePath("Film.mov"), "96", "64"});
        form->btnConvertGIF->click();
        QCOMPARE(dialogs->errors.size(), 1);
        QVERIFY2(dialogs->errors[0].startsWith("„0“ ist keine gültige Größe"),
                 qPrintable(dialogs->errors[0]));
        // A video the page cannot open: the reason in German, the name as it is.
        const QString words = dir.filePath("Notizen über Tom's Film.mov");
        WriteAll(words, "no video here");
        form->OpenEasyVideo(words);
        // The count includes the message from the first click; the size error went to the other
        // list.
        QCOMPARE(dialogs->messages.size(), 2);
        QVERIFY2(dialogs->messages[1].startsWith(
                     QStringLiteral("Aus „%1“ konnten keine Bilder gewonnen werden.").arg(words)),
                 qPrintable(dialogs->messages[1]));
    }

    void localesFindTheirTranslation_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("file");
        QTest::newRow("de_DE") << "de_DE"
                               << ":/i18n/quorvane_de.qm";
        QTest::newRow("de_AT") << "de_AT"
                               << ":/i18n/quorvane_de.qm";
        QTest::newRow("de_CH") << "de_CH"
                               << ":/i18n/quorvane_de.qm";
        // An empty name means that no translation is loaded for the locale, so the texts stay as
        // they are in the source.
        QTest::newRow("C") << "C"
                           << "";
        QTest::newRow("en_US") << "en_US"
                               << "";
        QTest::newRow("fr_FR") << "fr_FR"
                               << "";
    }
    void localesFindTheirTranslation() {
        QFETCH(QString, locale);
        QFETCH(QString, file);
        QCOMPARE(TranslationFileFor(QLocale(locale)), file);
    }
};

QUORVANE_TEST_MAIN(TestTranslation, TApplication)
#include "tst_translation.moc"
