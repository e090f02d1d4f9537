// The Qt tests run on Qt's offscreen platform, never on the developer's display. The same
// program doubles as a small desktop process for the exit and question tests (see
// desk_window_test.cpp).
#include <gtest/gtest.h>

#include <QApplication>
#include <string>

int run_exit_probe(int argc, char** argv);
int run_question_probe(int argc, char** argv);

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--exit-probe") return run_exit_probe(argc, argv);
  if (argc >= 3 && std::string(argv[1]) == "--question-probe") {
    return run_question_probe(argc, argv);
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
