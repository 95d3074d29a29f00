#include "shell/download_name.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/zoom_steps.h"

namespace {

namespace dn = shell::download_name;

TEST(DownloadName, SuggestedNamesMadeSafe) {
  struct Case {
    std::string suggested;
    std::string saved;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"تقرير الربع الأول.pdf", "تقرير الربع الأول.pdf"},
      // Out of the folder: only the last component stays.
      {"../../.bashrc", "bashrc"},
      {"../evil.sh", "evil.sh"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\Windows\\win.ini", "win.ini"},
      {"C:\\Users\\x\\run.bat", "run.bat"},
      {"dir/", "download"},
      // Only dots, spaces, or nothing.
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {". . ...", "download"},
      // Hidden, or changed by Windows at its end.
      {".hidden", "hidden"},
      {"name.txt. . ", "name.txt"},
      {"  padded.txt", "padded.txt"},
      // Control and refused characters.
      {std::string("a\0b.txt", 7), "a_b.txt"},
      {"line\nbreak\r\t.txt", "line_break__.txt"},
      {"bell\x7f\xc2\x85.txt", "bell__.txt"},
      {"a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
      // Text that reads backwards: "invoice\u202Etxt.exe" shows as "invoiceexe.txt".
      {"invoice\u202Etxt.exe", "invoice_txt.exe"},
      {"a\u2066b\u200Fc.txt", "a_b_c.txt"},
      // Invalid UTF-8: a lone continuation, an overlong slash, a surrogate, a cut sequence.
      {"a\x80.txt", "a_.txt"},
      {"a\xc0\xaf.txt", "a__.txt"},
      {"a\xed\xa0\x80.txt", "a___.txt"},
      {"a.txt\xe2\x82", "a.txt__"},
      // Device names Windows reserves, with any extension and any case.
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Nul.tar.gz", "_Nul.tar.gz"},
      {"com1.log", "_com1.log"},
      {"LPT9", "_LPT9"},
      {"aux .txt", "_aux .txt"},
      {"COM10.txt", "COM10.txt"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"LPT0", "LPT0"},
  };
  for (const auto& c : cases) EXPECT_EQ(dn::safe(c.suggested), c.saved) << c.suggested;
}

TEST(DownloadName, LongNamesKeepTheirExtensionAndWholeCharacters) {
  const std::string ascii = dn::safe(std::string(300, 'a') + ".pdf");
  EXPECT_EQ(ascii, std::string(dn::kMaxBytes - 4, 'a') + ".pdf");

  // Two-byte letters: the cut falls between characters, never inside one.
  std::string arabic;
  for (int i = 0; i < 200; ++i) arabic += "ب";
  const std::string cut = dn::safe("x" + arabic + ".docx");
  EXPECT_LE(cut.size(), dn::kMaxBytes);
  EXPECT_EQ(cut.substr(cut.size() - 5), ".docx");
  EXPECT_EQ(dn::safe(cut), cut);  // valid UTF-8 throughout
  EXPECT_EQ(cut.size(), 1 + 2 * ((dn::kMaxBytes - 5 - 1) / 2) + 5);

  // An "extension" too long to be one is cut with the rest.
  const std::string no_ext = dn::safe("a." + std::string(300, 'b'));
  EXPECT_EQ(no_ext.size(), dn::kMaxBytes);
  EXPECT_EQ(no_ext.substr(0, 3), "a.b");

  // What is left after the cut is still trimmed.
  const std::string dots = dn::safe("a" + std::string(dn::kMaxBytes, '.') + "b");
  EXPECT_EQ(dots, "a.b");
}

TEST(DownloadName, NumberedBeforeTheExtension) {
  struct Case {
    const char* name;
    unsigned attempt;
    const char* tried;
  };
  const Case cases[] = {
      {"report.pdf", 0, "report.pdf"},       {"report.pdf", 1, "report (1).pdf"},
      {"report.pdf", 12, "report (12).pdf"}, {"README", 2, "README (2)"},
      {"a.tar.gz", 1, "a.tar (1).gz"},       {"hidden", 3, "hidden (3)"},
      {"تقرير.pdf", 1, "تقرير (1).pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(dn::numbered(c.name, c.attempt), c.tried) << c.name;
  // The last numbered form of the longest safe name fits the file systems.
  const std::string longest = dn::safe(std::string(400, 'z') + ".pdf");
  EXPECT_LE(dn::numbered(longest, dn::kMaxAttempts).size(), 255u);
}

TEST(ZoomSteps, StepThroughTheLevelsAndStopAtTheEnds) {
  namespace zs = shell::zoom_steps;
  EXPECT_DOUBLE_EQ(zs::in(1.0), 1.1);
  EXPECT_DOUBLE_EQ(zs::out(1.0), 0.9);
  EXPECT_DOUBLE_EQ(zs::in(1.1), 1.25);
  EXPECT_DOUBLE_EQ(zs::out(0.5), 1.0 / 3);
  EXPECT_DOUBLE_EQ(zs::in(5.0), 5.0);
  EXPECT_DOUBLE_EQ(zs::out(0.25), 0.25);
  // A level between steps goes to the neighbouring step, not past it.
  EXPECT_DOUBLE_EQ(zs::in(1.05), 1.1);
  EXPECT_DOUBLE_EQ(zs::out(1.05), 1.0);
  // A level that is a step but for rounding counts as that step.
  EXPECT_DOUBLE_EQ(zs::in(1.1000001), 1.25);
  EXPECT_DOUBLE_EQ(zs::out(0.6666667), 0.5);
  // Beyond the range, back inside it.
  EXPECT_DOUBLE_EQ(zs::out(8.0), 5.0);
  EXPECT_DOUBLE_EQ(zs::in(0.1), 0.25);
  // Up and down again ends where it began.
  double level = zs::kReset;
  for (int i = 0; i < 5; ++i) level = zs::in(level);
  for (int i = 0; i < 5; ++i) level = zs::out(level);
  EXPECT_DOUBLE_EQ(level, zs::kReset);
}

}  // namespace
