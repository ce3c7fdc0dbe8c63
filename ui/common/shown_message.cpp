/*
 * Shows English texts from lower layers in the windows' language, in two passes. Shown first
 * compares the whole text with kWhole and translates it on an exact match. It then tries each
 * Pattern in turn, and the first anchored match wins. The captured parts marked in names are run
 * through Shown again, so a field or file kind inside a sentence is translated too. The parts are
 * then put into the translated sentence by Filled. A text that matches nothing comes back
 * unchanged.
 */
#include "ui/common/shown_message.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <array>
#include <utility>
#include <vector>

namespace oxlo::ui {
namespace {

// Every QT_TRANSLATE_NOOP here uses this same context string, because the translation tools file
// each text under its context and translate looks it up the same way. A different string here
// would find no translation, and the English text would stay.
constexpr char kContext[] = "oxlo::ui::ShownMessage";

// Texts that come whole, and the names the patterns below put in a sentence.
constexpr std::array kWhole{
    // Settings the device would not take.
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Please Check CAN ID Fomat"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Please Check CAN ID Mask Fomat"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Please Check Operation Mode"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "No Hex-Number"),
    // The fields of the windows that a number or address is read from.
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "IP Address"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Subnet Mask"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Gateway"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "DNS"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Local Port"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Target IP Addr."),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Target Port"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Alive"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Latency"),
    // Settings files.
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage",
                      "The network section of the settings file does not decode."),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage",
                      "The operation mode section of the settings file does not decode."),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage",
                      "The CAN section of the settings file does not decode."),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage",
                      "The filter section of the settings file does not decode."),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "network type"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "operation mode code"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "port type"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "CAN bit rate index"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "CAN ID format"),
    // Files that are no regular file.
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "a directory"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "a FIFO (named pipe)"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "a socket"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "a character device"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "a block device"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "a special file"),
    // Sockets and firmware.
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Package Size Too Big."),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Not all bytes sent."),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "The firmware image is too large."),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "The firmware image is empty."),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "the end message"),
    // The parts of a device's settings.
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "network settings"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "operation mode"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "CAN settings"),
    // Devices of a rollout.
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "did not answer the search"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "stopped by the operator"),
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "stopped after 1 failure"),
    // A second sender with a device's MAC.
    QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage",
                      "find the second sender of this MAC and take it off the network or give it "
                      "another MAC; until then firmware, writes and assignments to it are "
                      "refused"),
};

// A text with parts that vary: `names` marks the parts (1 for the first)
// that are themselves names known here, such as a field.
struct Pattern {
  // anchoredPattern makes the expression match the whole text, not just a part of it.
  // DotMatchesEverythingOption lets .* run across line breaks, as in the socket error, whose text
  // goes on after \r\n. The patterns are plain ASCII, so reading them as Latin-1 leaves them
  // unchanged.
  Pattern(const char* text, const char* whole, std::vector<int> named)
      : expression(QRegularExpression::anchoredPattern(QString::fromLatin1(text)),
                   QRegularExpression::DotMatchesEverythingOption),
        sentence(whole),
        names(std::move(named)) {}

  // Matches the English text as the lower layer gives it; its capture groups are the parts that
  // vary.
  QRegularExpression expression;
  // The English sentence with %1 to %4 in place of the captures, in the same order. It is also the
  // key used to look up the translation.
  const char* sentence;
  // These are 1-based capture numbers, and Shown subtracts 1 to index the list of parts. Each
  // number must be within the pattern's own capture count, or the index runs past the parts.
  std::vector<int> names;
};

// Built once, on the first call, and kept for the life of the program. Patterns are tried in this
// order and the first match wins, so the order decides the result when two patterns could both
// match a text.
const std::vector<Pattern>& Patterns() {
  static const std::vector<Pattern> patterns{
      {R"(Please Check Filter Type and Format (\d+))",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Please Check Filter Type and Format %1"),
       {}},
      {R"((.+): '(.*)' is not a valid integer value)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "%1: '%2' is not a valid integer value"),
       {1}},
      {R"('(.*)' is not a valid integer value)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "'%1' is not a valid integer value"),
       {}},
      {R"((.+): No Hex-Number)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "%1: No Hex-Number"),
       {1}},
      {R"((.+): (.*) is out of range \((\d+) to (\d+)\)\.)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "%1: %2 is out of range (%3 to %4)."),
       {1}},
      {R"(The settings file is too short: (\d+) bytes, at least (\d+) are needed\.)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage",
                         "The settings file is too short: %1 bytes, at least %2 are needed."),
       {}},
      {R"(The settings file holds (.+) (\d+), which has no entry \((.*)\)\.)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage",
                         "The settings file holds %1 %2, which has no entry (%3)."),
       {1}},
      {R"(filter (\d+) type)", QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "filter %1 type"), {}},
      {R"(cannot read (.+): (.*))",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "cannot read %1: %2"),
       {2}},
      {R"(cannot open (.+): (.*))",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "cannot open %1: %2"),
       {2}},
      {R"(cannot write (.+): (.*))",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "cannot write %1: %2"),
       {2}},
      {R"(cannot copy (.+): (.*))",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "cannot copy %1: %2"),
       {2}},
      {R"(cannot create a temporary file for (.+): (.*))",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "cannot create a temporary file for %1: %2"),
       {2}},
      {R"(it is (.+), not a regular file)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "it is %1, not a regular file"),
       {1}},
      {R"(The firmware image is too large: (.+) holds (\d+) bytes, an image at most (\d+)\.)",
       QT_TRANSLATE_NOOP(
           "oxlo::ui::ShownMessage",
           "The firmware image is too large: %1 holds %2 bytes, an image at most %3."),
       {}},
      {R"(The firmware image is empty: (.+) holds no byte\.)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage",
                         "The firmware image is empty: %1 holds no byte."),
       {}},
      {R"(Socket Error # (-?\d+)\r\n(.*))",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "Socket Error # %1\r\n%2"),
       {}},
      {R"(chunk (\d+))", QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "chunk %1"), {}},
      {R"(one MAC answers from two addresses: (.+) and ([^ ]+))",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "one MAC answers from two addresses: %1 and %2"),
       {}},
      {R"(no reply to (.+) within (\d+) ms)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "no reply to %1 within %2 ms"),
       {1}},
      {R"(the device refused (.+))",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "the device refused %1"),
       {1}},
      {R"(the reply to (.+) ends before its status)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "the reply to %1 ends before its status"),
       {1}},
      {R"(filter group (\d+))", QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "filter group %1"), {}},
      {R"(refused: it reports model (.*), not (.*))",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "refused: it reports model %1, not %2"),
       {}},
      {R"(came back with version (.*))",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "came back with version %1"),
       {}},
      {R"(did not come back within (\d+) s)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "did not come back within %1 s"),
       {}},
      {R"(did not come back within (\d+) ms)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "did not come back within %1 ms"),
       {}},
      {R"(canary (.+) failed)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "canary %1 failed"),
       {}},
      {R"(stopped after (\d+) failures)",
       QT_TRANSLATE_NOOP("oxlo::ui::ShownMessage", "stopped after %1 failures"),
       {}},
  };
  return patterns;
}

// The multi-argument arg replaces every marker in a single pass. A part that itself holds "%2" is
// therefore not replaced again. For example, "cannot read %1: %2" with parts {"a.oxl", "not
// found"} becomes "cannot read a.oxl: not found". No pattern has more than four captures. Any
// other count returns the sentence with its markers left in.
QString Filled(const QString& sentence, const QStringList& parts) {
  switch (parts.size()) {
    case 1:
      return sentence.arg(parts[0]);
    case 2:
      return sentence.arg(parts[0], parts[1]);
    case 3:
      return sentence.arg(parts[0], parts[1], parts[2]);
    case 4:
      return sentence.arg(parts[0], parts[1], parts[2], parts[3]);
    default:
      return sentence;
  }
}

// An empty text is returned at once and never matched. The translated sentence is never passed
// back in here, so the recursion only goes into the parts.
QString Shown(const QString& text) {
  if (text.isEmpty()) return text;
  // QByteArray compares its bytes with each C string in kWhole, so a match needs the exact
  // spelling, case included.
  const QByteArray utf8 = text.toUtf8();
  for (const char* whole : kWhole) {
    if (utf8 == whole) return QCoreApplication::translate(kContext, whole);
  }
  // Example: "IP Address: 'abc' is not a valid integer value" matches the second pattern, giving
  // parts {"IP Address", "abc"} and names {1}. Part 1 is then found in kWhole and translated,
  // while "abc" stays as typed.
  for (const Pattern& pattern : Patterns()) {
    const QRegularExpressionMatch match = pattern.expression.match(text);
    if (!match.hasMatch()) continue;
    QStringList parts = match.capturedTexts().mid(1);
    // Only the captures listed in names are translated. Values such as numbers, paths and typed
    // text go into the sentence as they are.
    for (const int name : pattern.names) parts[name - 1] = Shown(parts[name - 1]);
    return Filled(QCoreApplication::translate(kContext, pattern.sentence), parts);
  }
  // A text that no entry knows is shown in English rather than dropped.
  return text;
}

}  // namespace

// The std::string is read as UTF-8.
QString ShownMessage(const std::string& text) {
  return Shown(QString::fromStdString(text));
}

}  // namespace oxlo::ui
