// Both windows as a screen reader sees them, through Qt's accessibility
// interfaces: what each control is called, what state it reports, and what
// the windows announce.
#include "ui/common/accessibility.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/config_window.h"
#include "tests/support/detect_window.h"
#include "tests/support/operator.h"
#include "ui/common/prompter.h"
#include "ui/configure/filter_tab.h"
#include "ui/detect/form_search_ip.h"

namespace oxlo::ui {
namespace {

using testing::DiscoveryReply;
using testing::kListedMacs;

// Roles an operator acts on or reads a value from.
bool Interactive(QAccessible::Role role) {
  // A static set, so it is built once and shared by every call. Cell and ColumnHeader are in it so
  // that table cells and headers count as controls that need a name.
  static const std::set<QAccessible::Role> roles{
      QAccessible::PushButton,   QAccessible::CheckBox,    QAccessible::ComboBox,
      QAccessible::EditableText, QAccessible::SpinBox,     QAccessible::PageTab,
      QAccessible::Table,        QAccessible::ProgressBar, QAccessible::RadioButton,
      QAccessible::Cell,         QAccessible::ColumnHeader};
  // count is 0 or 1 for a std::set, so this is a membership test.
  return roles.count(role) > 0;
}

// One interactive object that Walk found without a name, kept so that Describe can name it in a
// failure message.
struct Found {
  QString name;
  QAccessible::Role role;
  QString where;  // the object name of the widget, or of the nearest one
};

// Every interactive object below `root` that shows, with an empty name.
void Walk(QAccessibleInterface* node, const QString& where, std::vector<Found>& unnamed, int& seen,
          int depth = 0) {
  // A null child is skipped. Depth is capped at 12, so a very deep or looping tree still ends the
  // walk.
  if (node == nullptr || depth > 12) return;
  const QAccessible::State state = node->state();
  // An invisible node ends the walk with its whole subtree. Hidden columns, and tab pages not on
  // show, are neither counted nor checked. That is why the configuration test walks once per tab.
  if (state.invisible) return;
  // A node without an object name reports the nearest ancestor that has one. A failure then points
  // at a findable widget.
  QString here = where;
  if (QObject* object = node->object(); object != nullptr && !object->objectName().isEmpty()) {
    here = object->objectName();
  }
  // seen counts every interactive object, named or not. unnamed gets only those whose name is
  // empty after trimming, so a name of spaces also fails.
  if (Interactive(node->role())) {
    ++seen;
    if (node->text(QAccessible::Name).trimmed().isEmpty()) {
      unnamed.push_back({node->text(QAccessible::Name), node->role(), here});
    }
  }
  // Children get the name found so far and one more level of depth.
  for (int i = 0; i < node->childCount(); ++i) {
    Walk(node->child(i), here, unnamed, seen, depth + 1);
  }
}

// Joins every entry into one line for the failure message, as "where (role N); ". The role is
// printed as its numeric enum value.
std::string Describe(const std::vector<Found>& unnamed) {
  std::string text;
  for (const Found& f : unnamed) {
    text += f.where.toStdString() + " (role " + std::to_string(f.role) + "); ";
  }
  return text;
}

QAccessibleInterface* Of(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// Runs a search that lists two devices, so the grid has the two rows the tests read.
class ListAccessibility : public testing::DetectWindow {
 public:
  void SetUp() override {
    DetectWindow::SetUp();
    Search(2);
  }
};

TEST_F(ListAccessibility, EveryControlAndCellHasANameAndHiddenColumnsAreNotExposed) {
  std::vector<Found> unnamed;
  int seen = 0;
  // The walk starts at the detection window itself. "TFormDetect" is the fallback name for nodes
  // that have no named ancestor.
  Walk(Of(&window), "TFormDetect", unnamed, seen);
  EXPECT_TRUE(unnamed.empty()) << Describe(unnamed);
  EXPECT_GT(seen, 20);  // the walk reached the buttons and the list's cells

  // tableInterface is null unless the grid is exposed as a table. The assert stops the test before
  // any column is read through it.
  QAccessibleTableInterface* table = Of(&Grid())->tableInterface();
  ASSERT_NE(table, nullptr);
  QStringList headers;
  // Only the visible columns are exposed, so the eight captions must match in order, with no
  // hidden column among them.
  for (int c = 0; c < table->columnCount(); ++c) {
    headers << table->columnDescription(c);
  }
  EXPECT_EQ(headers, (QStringList{"Model", "MAC Address", "Version", "Device Name", "IP Address",
                                  "Subnet Mask", "Gateway", "Modified"}));
  EXPECT_EQ(table->rowCount(), 2);
}

TEST_F(ListAccessibility, TheModifiedTickReportsItsState) {
  // Typing a new name into row 0 and pressing Return marks only that row as modified. Row 1 stays
  // unmodified for the comparison below.
  testing::ClickCell(Grid(), 0, column::kName);
  testing::Type(window, "Bench");
  testing::Key(window, Qt::Key_Return);
  ASSERT_TRUE(Grid().Modified(0));
  QAccessibleTableInterface* table = Of(&Grid())->tableInterface();
  // Both rows are checkable, but only row 0 is checked. Each row's name spells out its state in
  // words.
  for (const int row : {0, 1}) {
    QAccessibleInterface* cell = table->cellAt(row, column::kModified);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->state().checkable) << row;
    // checked is a bitfield of QAccessible::State, so it is cast to bool before the comparison.
    EXPECT_EQ(static_cast<bool>(cell->state().checked), row == 0) << row;
    EXPECT_EQ(cell->text(QAccessible::Name), row == 0 ? "Modified" : "Not modified");
  }
}

// The count of listed devices and the search's countdown are announced.
TEST_F(ListAccessibility, TheCountAndTheCountdownAreAnnounced) {
  // The listener stores the object name of each label that is announced.
  std::vector<QString> changed;
  SetAnnouncementListener(
      [&changed](const QLabel* label) { changed.push_back(label->objectName()); });
  // Clicks FlatButton2, then feeds one discovery reply and one search-timer tick. These are the
  // events after which the count and the countdown labels should be announced.
  testing::Click(Button("FlatButton2"));
  Reply(DiscoveryReply("Oxlo CG-100", kListedMacs[0], "1.0.1", "Oxlo-1", "10.57.0.101"));
  window.TimerFINDTimer();
  // The listener is cleared before `changed` goes out of scope. A later announcement would
  // otherwise write into a dead local.
  SetAnnouncementListener({});
  // A label counts as announced if it appears at least once.
  const auto announced = [&changed](const char* name) {
    return std::count(changed.begin(), changed.end(), name) > 0;
  };
  EXPECT_TRUE(announced("lblcount"));
  EXPECT_TRUE(announced("PnlTime"));
}

// Fields are called by their captions, lists by their own name with the
// chosen entry as the value.
TEST(ConfigAccessibilityNames, FieldsAreNamedByTheirCaptions) {
  testing::RecordingPrompter prompter;
  testing::FakeNetwork network;
  testing::TestClock clock;
  TConfigForm form{prompter, network, nullptr, clock.Timing()};
  // Shown, so that Walk does not skip the form's widgets as invisible.
  form.show();
  // Fills the filter slots, so that FilterType1 and FilterID4 exist and carry names.
  form.FilterPage().ShowFirstGroup();

  struct Expected {
    const char* object;
    const char* name;
  };
  const Expected expected[] = {
      {"DeviceNameText", "Device Name"},
      {"NetworkTypeCombo", "Network Type"},
      {"IPAddressText", "IP Address"},
      {"SubnetMaskText", "Subnet Mask"},
      {"GatewayText", "Gateway"},
      {"DNSText", "DNS"},
      {"FilterNumber", "SW Filter Option"},
      {"FilterType1", "Filter 1 type"},
      {"FilterID4", "Filter 4 ID"},
      {"OpGrid", "Operation Mode"},
      {"CANGrid", "CAN Setting"},
      {"FlatButton1", "Apply"},
      {"FlatButton9", "Export"},
      {"FlatButton2", "Cancel"},
  };
  // Each widget must exist under its object name. Its accessible name must be the caption a
  // sighted operator reads next to it.
  for (const Expected& e : expected) {
    auto* widget = form.findChild<QWidget*>(e.object);
    ASSERT_NE(widget, nullptr) << e.object;
    EXPECT_EQ(Of(widget)->text(QAccessible::Name), e.name) << e.object;
  }
  // A combo box's name stays its caption; the chosen entry is reported as its Value.
  EXPECT_EQ(Of(form.findChild<QWidget*>("NetworkTypeCombo"))->text(QAccessible::Value),
            "Static IP");

  std::vector<Found> unnamed;
  int seen = 0;
  // Only the current tab's page is visible, so each of the four tabs is shown in turn and walked.
  // Results from all four collect in one list.
  for (int tab = 0; tab < 4; ++tab) {
    form.findChild<QTabWidget*>("ConfigTab")->setCurrentIndex(tab);
    Walk(Of(&form), "TConfigForm", unnamed, seen);
  }
  EXPECT_TRUE(unnamed.empty()) << Describe(unnamed);

  // A search dialog is built with the same prompter, to check the name of its address field.
  TFormSearchIP search(prompter, nullptr);
  EXPECT_EQ(Of(search.findChild<QWidget*>("FlatEdit1"))->text(QAccessible::Name), "IP address");
}

// A message box is an alert whose whole text a screen reader reads out.
TEST(MessageAccessibility, AMessageBoxIsAnAlertReadWhole) {
  QAccessible::Role role = QAccessible::NoRole;
  QString read;
  // ShowMessage blocks in the box's own event loop. This zero-delay timer runs inside that loop,
  // after the box has become the active modal widget.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    // An ASSERT here only leaves the lambda. A missing box then leaves role at NoRole, and the
    // checks after ShowMessage fail.
    ASSERT_NE(box, nullptr);
    QAccessibleInterface* alert = Of(box);
    role = alert->role();
    // Name, value and description are joined with "|". The text checks pass whichever of the three
    // holds the message.
    read = alert->text(QAccessible::Name) + "|" + alert->text(QAccessible::Value) + "|" +
           alert->text(QAccessible::Description);
    // Escape goes to the focused widget if there is one, else to the box. Closing the box lets
    // ShowMessage return.
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : box,
                    Qt::Key_Escape);
  });
  // A two-line message with CR LF; both lines must reach the screen reader.
  QtPrompter().ShowMessage(nullptr, "Updating firmware was failed\r\nThe device did not answer.");
  EXPECT_EQ(role, QAccessible::AlertMessage);
  EXPECT_TRUE(read.contains("Updating firmware was failed")) << read.toStdString();
  EXPECT_TRUE(read.contains("The device did not answer.")) << read.toStdString();
}

}  // namespace
}  // namespace oxlo::ui
