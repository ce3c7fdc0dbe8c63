// The windows in German and in English: every caption in the window's
// language, none cut at the windows' fixed sizes, no mnemonic letter twice
// in one window; the texts of the lower layers in the window's language; and
// translation files with nothing left open.
#include "ui/common/languages.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "oxlo/version.h"
#include "protocol/settings/setting_checks.h"
#include "protocol/settings/settings_file.h"
#include "protocol/wire/can_messages.h"
#include "protocol/wire/fields.h"
#include "tests/support/operator.h"
#include "tests/ui/doubles.h"
#include "transport/files/files.h"
#include "ui/common/shown_message.h"
#include "ui/configure/config_form.h"
#include "ui/detect/form_detect.h"
#include "ui/detect/form_search_ip.h"
#include "ui/detect/rollout_dialog.h"

namespace oxlo::ui::testing {
namespace {

// A text the operator sees, and where: `key` names the same place in every
// language.
struct Caption {
  QString key;
  QString text;
  QString cut;             // why it does not fit; empty when it does
  bool mnemonics = false;  // a '&' in it marks a key of the window
};

QString Key(const QWidget* widget, const QWidget* window) {
  QStringList parts;
  for (const QWidget* w = widget; w != nullptr && w != window; w = w->parentWidget()) {
    QString part = w->objectName();
    if (part.isEmpty()) {
      // Unnamed: its class and place among its like, which the window's
      // code fixes whatever the language.
      const QWidget* parent = w->parentWidget();
      int index = 0;
      if (parent != nullptr) {
        for (const QObject* sibling : parent->children()) {
          if (sibling == w) break;
          if (sibling->metaObject() == w->metaObject()) ++index;
        }
      }
      part = QStringLiteral("%1#%2").arg(w->metaObject()->className()).arg(index);
    }
    parts.prepend(part);
  }
  return parts.join('/');
}

QString TooSmall(QSize needed, QSize room) {
  if (needed.width() <= room.width() && needed.height() <= room.height()) return {};
  return QStringLiteral("needs %1x%2, has %3x%4")
      .arg(needed.width())
      .arg(needed.height())
      .arg(room.width())
      .arg(room.height());
}

// The room a label's text has: a button laid on it takes the rest.
QSize LabelRoom(const QLabel& label) {
  QSize room = label.size();
  for (const QWidget* child : label.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisible() && child->x() > 0) room.setWidth(std::min(room.width(), child->x()));
  }
  return room;
}

// A push button's text within its frame: the text is drawn whole as long as
// it does not reach the frame. Its sizeHint adds the style's margins and
// least button width, which no fixed 73-pixel button of the windows meets.
QSize ButtonNeeds(const QPushButton& button) {
  const QStyle* style = button.style();
  const int frame = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
  return button.fontMetrics().size(Qt::TextShowMnemonic, button.text()) + QSize(frame, frame);
}

void AddHeaders(const QTableWidget& table, const QString& key, std::vector<Caption>& out) {
  const QHeaderView* header = table.horizontalHeader();
  // A header that shortens its titles keeps them within its margins; one
  // that does not may draw into them up to the lines between its sections.
  const int margins =
      header->textElideMode() == Qt::ElideNone
          ? 0
          : 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  QFont bold = header->font();
  bold.setBold(true);
  for (int c = 0; c < table.columnCount(); ++c) {
    if (table.isColumnHidden(c)) continue;
    const QString text = table.model()->headerData(c, Qt::Horizontal).toString();
    // The device list draws its titles bold.
    const int width = QFontMetrics(bold).horizontalAdvance(text) + margins;
    out.push_back({key + "/header/" + QString::number(c), text,
                   TooSmall({width, 0}, {header->sectionSize(c), 0})});
  }
}

// What the window shows now: visible labels, buttons, check boxes, tab
// captions, list items and grid titles, and the window's title.
std::vector<Caption> Captions(QWidget& window) {
  std::vector<Caption> out;
  out.push_back({"title", window.windowTitle(), {}});
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window)) continue;
    const QString key = Key(w, &window);
    // What a screen reader says for it, which has no room to fit.
    if (!w->accessibleName().isEmpty()) out.push_back({key + "/name", w->accessibleName(), {}});
    if (!w->toolTip().isEmpty()) out.push_back({key + "/tip", w->toolTip(), {}});
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->text().isEmpty()) continue;
      const QString cut =
          label->wordWrap() ? QString() : TooSmall(label->sizeHint(), LabelRoom(*label));
      out.push_back({key, label->text(), cut, label->buddy() != nullptr});
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      out.push_back({key, button->text(), TooSmall(ButtonNeeds(*button), button->size()), true});
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
      out.push_back({key, check->text(), TooSmall(check->sizeHint(), check->size()), true});
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      // Room for every caption in full: no tab is shortened, no scroll arrows.
      const QString cut = TooSmall(tabs->tabBar()->sizeHint(), tabs->size());
      for (int i = 0; i < tabs->count(); ++i) {
        out.push_back({key + "/tab/" + QString::number(i), tabs->tabText(i), cut, true});
      }
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      // Its height is the style's, whatever the text.
      const QString cut = TooSmall({combo->sizeHint().width(), 0}, {combo->width(), 0});
      for (int i = 0; i < combo->count(); ++i) {
        out.push_back({key + "/item/" + QString::number(i), combo->itemText(i), cut});
      }
    } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
      AddHeaders(*table, key, out);
    }
  }
  return out;
}

// Each window's captions once everything it shows at rest has been seen:
// the configuration window's tabs each clicked, the device list during a
// search with one device listed.
struct Shown {
  std::map<QString, std::vector<Caption>> windows;
  const std::vector<Caption>& operator[](const QString& window) const { return windows.at(window); }
};

DeviceRecord ListedDevice() {
  DeviceRecord device;
  device.model = "Oxlo CG-100";
  device.mac = "02-00-00-00-00-01";
  device.version = "1.0.1";
  device.name = "Oxlo-1";
  device.ip = "10.57.0.101";
  return device;
}

Shown ShowEveryWindow() {
  RecordingPrompter prompter;
  RecordingDesktop desktop;
  RecordingPacer pacer;
  FakeNetwork network;
  const std::unique_ptr<transport::InterfaceBroadcaster> out = network.MakeEveryInterface();
  TFormDetect detect(prompter, desktop, pacer, network);
  TConfigForm config(prompter, network, &detect);
  detect.SetConfigForm(&config);
  Shown shown;

  ShowActive(detect);
  Click(detect.findChild<QPushButton*>("FlatButton2"));
  network.Deliver(
      DiscoveryReply("Oxlo CG-100", "02-00-00-00-00-01", "1.0.1", "Oxlo-1", "10.57.0.101"));
  QApplication::processEvents();
  shown.windows["detect"] = Captions(detect);
  Click(detect.findChild<QPushButton*>("FlatButton6"));

  ShowActive(config);
  auto* tabs = config.findChild<QTabWidget*>("ConfigTab");
  std::vector<Caption>& configCaptions = shown.windows["config"];
  for (int i = 0; i < tabs->count(); ++i) {
    ClickTab(*tabs, i);
    for (Caption& caption : Captions(config)) {
      const bool seen = std::any_of(configCaptions.begin(), configCaptions.end(),
                                    [&](const Caption& c) { return c.key == caption.key; });
      if (!seen) configCaptions.push_back(caption);
    }
  }
  config.hide();

  TFormSearchIP search(prompter, &detect);
  ShowActive(search);
  shown.windows["search"] = Captions(search);
  search.hide();

  RolloutDialog rollout(prompter, *out, {ListedDevice()}, {}, {}, &detect);
  ShowActive(rollout);
  shown.windows["rollout"] = Captions(rollout);
  rollout.hide();
  return shown;
}

// Captions the same in both languages, as the words are.
const std::set<QString> kSameInGerman{
    "DHCP",
    "DNS",
    "Gateway",
    "Version",
    "Standard",
    "&Web",
    "ID",
    "Name",
    "Alive",
    "N/A",
    "OxloConfig " + QString(kDisplayVersion),
};

class Languages : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_font_ = QApplication::font();
    // The windows' face, as the program sets it.
    QFont font = saved_font_;
    font.setPixelSize(11);
    QApplication::setFont(font);
  }
  void TearDown() override {
    RemoveTranslators();
    QApplication::setFont(saved_font_);
  }

  static void ExpectNothingCut(const Shown& shown) {
    for (const auto& [window, captions] : shown.windows) {
      for (const Caption& caption : captions) {
        EXPECT_TRUE(caption.cut.isEmpty())
            << window.toStdString() << " " << caption.key.toStdString() << " \""
            << caption.text.toStdString() << "\" " << caption.cut.toStdString();
      }
    }
  }

  static void ExpectMnemonicsApart(const Shown& shown) {
    for (const auto& [window, captions] : shown.windows) {
      std::map<QChar, QString> taken;
      for (const Caption& caption : captions) {
        if (!caption.mnemonics) continue;
        const QRegularExpressionMatch mark =
            QRegularExpression(QStringLiteral("&([^&])")).match(caption.text);
        if (!mark.hasMatch()) continue;
        const QChar letter = mark.captured(1).at(0).toLower();
        const auto [at, fresh] = taken.emplace(letter, caption.text);
        EXPECT_TRUE(fresh) << window.toStdString() << ": \"" << caption.text.toStdString()
                           << "\" and \"" << at->second.toStdString() << "\" share Alt+"
                           << QString(letter).toStdString();
      }
    }
  }

 private:
  QFont saved_font_;
};

TEST_F(Languages, EnglishShowsItsCaptionsWhole) {
  ASSERT_FALSE(InstallTranslators(*QCoreApplication::instance(), QLocale::c()));
  const Shown shown = ShowEveryWindow();
  const std::map<QString, QStringList> expected{
      {"detect",
       {"&Search", "Search &IP", "&Config", "I&mport", "&Web", "&Upgrade Firmware", "&Apply",
        "S&top", "        Search ends in = 10 seconds", "Current : 1", "Model", "MAC Address",
        "Version", "Device Name", "IP Address", "Subnet Mask", "Gateway", "Modified"}},
      {"config",
       {"Configure",
        "Model :",
        "MAC Address :",
        "Firmware Version :",
        "N/A",
        "&Network",
        "&Operation Mode",
        "CAN &Setting",
        "&Filter Setting",
        "&Export",
        "&Apply",
        "&Cancel",
        "Device Name",
        "Network Type",
        "Static IP",
        "DHCP",
        "IP Address",
        "Subnet Mask",
        "Gateway",
        "DNS",
        "No.",
        "Port Alias",
        "Operation Mode",
        "Local Port",
        "Target IP Addr.",
        "Target Port",
        "Alive",
        "Baud rate",
        "Specification",
        "ID",
        "Mask",
        "SW Filter Option",
        "Filter Type",
        "Filter ID",
        "1 :",
        "No.  1 - 4",
        "No. 29 - 32",
        "Disable",
        "Standard",
        "Extend"}},
      {"search", {"Search by IP", "IP address", "&Search", "&Cancel"}},
      {"rollout",
       {"Upgrade firmware of several devices", "&Devices:", "&Image:", "&Browse…", "&Start",
        "S&top", "&Close", "Model", "Result"}},
  };
  for (const auto& [window, texts] : expected) {
    QStringList shownTexts;
    for (const Caption& caption : shown[window]) shownTexts << caption.text;
    for (const QString& text : texts) {
      EXPECT_TRUE(shownTexts.contains(text))
          << window.toStdString() << " lacks \"" << text.toStdString() << "\"";
    }
  }
  ExpectNothingCut(shown);
  ExpectMnemonicsApart(shown);
}

TEST_F(Languages, GermanShowsEveryCaptionInGermanWhole) {
  const Shown english = ShowEveryWindow();
  ASSERT_TRUE(InstallTranslators(*QCoreApplication::instance(), QLocale(QLocale::German)));
  const Shown german = ShowEveryWindow();

  for (const auto& [window, captions] : english.windows) {
    std::map<QString, QString> inGerman;
    for (const Caption& caption : german[window]) inGerman[caption.key] = caption.text;
    for (const Caption& caption : captions) {
      const auto it = inGerman.find(caption.key);
      ASSERT_NE(it, inGerman.end()) << window.toStdString() << " " << caption.key.toStdString();
      // Numbers and marks read alike in both.
      const bool words = caption.text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
      if (!words || kSameInGerman.count(caption.text) != 0) continue;
      EXPECT_NE(it->second, caption.text)
          << window.toStdString() << " " << caption.key.toStdString() << " stays English";
    }
  }
  // The buttons of the device list, which have the least room.
  QStringList detectTexts;
  for (const Caption& caption : german["detect"]) detectTexts << caption.text;
  for (const char* text : {"&Suchen", "&IP suchen", "&Firmware-Update", "&Anwenden", "Geändert"}) {
    EXPECT_TRUE(detectTexts.contains(QString::fromUtf8(text))) << text;
  }
  ExpectNothingCut(german);
  ExpectMnemonicsApart(german);
}

// The rollout's result column has room for the longest of its German words.
TEST_F(Languages, GermanRolloutResultsFitTheirColumn) {
  ASSERT_TRUE(InstallTranslators(*QCoreApplication::instance(), QLocale(QLocale::German)));
  RecordingPrompter prompter;
  FakeNetwork network;
  const std::unique_ptr<transport::InterfaceBroadcaster> out = network.MakeEveryInterface();
  RolloutDialog rollout(prompter, *out, {ListedDevice()}, {}, {});
  ShowActive(rollout);
  const auto* table = rollout.findChild<QTableWidget*>("RolloutDevices");
  // What a cell keeps on either side of its text.
  const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
  const int room = table->columnWidth(rollout_column::kResult) - 2 * margin;
  for (const char* text :
       {"fehlgeschlagen", "nicht gestartet", "Testgerät, wartet", "wird bestätigt, noch 180 s"}) {
    EXPECT_LE(table->fontMetrics().horizontalAdvance(QString::fromUtf8(text)), room) << text;
  }
}

TEST_F(Languages, TheCLocaleAndLanguagesWithoutTranslationStayEnglish) {
  for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                QLocale(QLocale::Japanese)}) {
    EXPECT_FALSE(InstallTranslators(*QCoreApplication::instance(), locale))
        << locale.name().toStdString();
    EXPECT_EQ(TFormDetect::tr("&Search"), "&Search") << locale.name().toStdString();
  }
  // Any German region.
  ASSERT_TRUE(InstallTranslators(*QCoreApplication::instance(),
                                 QLocale(QLocale::German, QLocale::Switzerland)));
  EXPECT_EQ(TFormDetect::tr("&Search"), "&Suchen");
  // Qt's own buttons go with ours.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen");
  RemoveTranslators();
  EXPECT_EQ(TFormDetect::tr("&Search"), "&Search");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

// What the protocol and transport layers say, as they say it.
struct LowerText {
  const char* name;
  std::function<std::string()> english;
  QString german;  // with %1 for `fill`, when given
  std::function<QString()> fill = nullptr;
};

std::string Thrown(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "nothing thrown";
}

class LowerTexts : public Languages {
 protected:
  QTemporaryDir dir_;

  std::vector<LowerText> Cases() const {
    const QString folder = dir_.path();
    return {
        {"CAN ID refusal", [] { return *CheckCanId("G", kIdFormat11Bit); },
         "Bitte das Format der CAN-ID prüfen"},
        {"mask refusal", [] { return *CheckCanMask("G", kIdFormat11Bit); },
         "Bitte das Format der CAN-ID-Maske prüfen"},
        {"filter refusal, numbered",
         [] { return *CheckFilterSlot(2, kFilterStandard, "G", kIdFormat11Bit); },
         "Bitte Typ und Format von Filter 3 prüfen"},
        {"operation mode refusal", [] { return *CheckPortMode("Sideways"); },
         "Bitte die Betriebsart prüfen"},
        {"address part out of range, field named",
         [] { return Thrown([] { AddressFieldFromText("10.57.0.300", "IP Address"); }); },
         "IP-Adresse: 300 liegt außerhalb des Bereichs (0 bis 255)."},
        {"no number, field named",
         [] { return Thrown([] { WordFieldFromText("4x", "Local Port"); }); },
         "Lokaler Port: '4x' ist keine gültige Ganzzahl"},
        {"settings file too short", [] { return Thrown([] { ParseSettingsFile(Bytes(10, 0)); }); },
         "Die Einstellungsdatei ist zu kurz: 10 Bytes, mindestens %1 werden benötigt.",
         [] { return QString::number(kSettingsFileMinSize); }},
        {"a folder for a settings file, path kept",
         [folder] { return Thrown([folder] { transport::ReadFileStart(LocalPath(folder), 64); }); },
         "%1 kann nicht gelesen werden: es ist ein Verzeichnis, keine reguläre Datei",
         [folder] { return folder; }},
        {"socket error, two lines", [] { return std::string("Socket Error # 101\r\nNo route"); },
         "Socket-Fehler Nr. 101\r\nNo route"},
        {"unknown text, as it stands", [] { return std::string("the link went: 42"); },
         "the link went: 42"},
    };
  }
};

TEST_F(LowerTexts, ShowInGermanWithTheirNumbersNamesAndPaths) {
  ASSERT_TRUE(InstallTranslators(*QCoreApplication::instance(), QLocale(QLocale::German)));
  for (const LowerText& c : Cases()) {
    const QString expected = c.fill ? c.german.arg(c.fill()) : c.german;
    EXPECT_EQ(ShownMessage(c.english()), expected) << c.name;
  }
}

TEST_F(LowerTexts, ShowInEnglishUnchanged) {
  for (const LowerText& c : Cases()) {
    const std::string english = c.english();
    EXPECT_EQ(ShownMessage(english), QString::fromStdString(english)) << c.name;
  }
}

// Every translation file: each entry translated, none empty, each keeping
// the placeholders of its English and at most one mnemonic mark.
TEST(TranslationFiles, HaveEveryEntryTranslatedWithItsPlaceholders) {
  const QDir folder(QStringLiteral(OXLO_TRANSLATIONS_DIR));
  const QStringList files = folder.entryList({"*.ts"}, QDir::Files);
  ASSERT_FALSE(files.isEmpty()) << folder.path().toStdString();
  const QRegularExpression placeholder(QStringLiteral("%(\\d|n)"));
  const auto placeholders = [&](const QString& text) {
    std::multiset<QString> found;
    for (const QRegularExpressionMatch& m : placeholder.globalMatch(text))
      found.insert(m.captured());
    return found;
  };
  const auto marks = [](const QString& text) {
    return text.count(QRegularExpression(QStringLiteral("&(?!&)")));
  };
  for (const QString& name : files) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QXmlStreamReader xml(&file);
    int entries = 0;
    QString source;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      if (xml.name() == u"source") {
        source = xml.readElementText(QXmlStreamReader::IncludeChildElements);
      } else if (xml.name() == u"translation") {
        ++entries;
        const QString type = xml.attributes().value("type").toString();
        EXPECT_TRUE(type.isEmpty()) << name.toStdString() << ": \"" << source.toStdString()
                                    << "\" is " << type.toStdString();
        // Either the text itself or one form for each plural.
        QString whole;
        QStringList forms;
        while (!xml.atEnd()) {
          xml.readNext();
          if (xml.isEndElement() && xml.name() == u"translation") break;
          if (xml.isStartElement() && xml.name() == u"numerusform") {
            forms << xml.readElementText(QXmlStreamReader::IncludeChildElements);
          } else if (xml.isCharacters()) {
            whole += xml.text();
          }
        }
        if (forms.isEmpty()) forms << whole;
        for (const QString& form : forms) {
          EXPECT_FALSE(form.trimmed().isEmpty())
              << name.toStdString() << ": \"" << source.toStdString() << "\" is empty";
          if (form.trimmed().isEmpty()) continue;
          std::multiset<QString> wanted = placeholders(source);
          std::multiset<QString> got = placeholders(form);
          EXPECT_EQ(got, wanted) << name.toStdString() << ": \"" << form.toStdString() << "\"";
          EXPECT_EQ(marks(form), marks(source))
              << name.toStdString() << ": \"" << form.toStdString() << "\"";
        }
      }
    }
    EXPECT_FALSE(xml.hasError()) << name.toStdString() << ":" << xml.lineNumber() << ": "
                                 << xml.errorString().toStdString();
    EXPECT_GT(entries, 0) << name.toStdString();
  }
}

}  // namespace
}  // namespace oxlo::ui::testing
