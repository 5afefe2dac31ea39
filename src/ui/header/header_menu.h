// The header menu's behaviour: opening and closing the panel, keeping its top-right corner 8 pixels
// under the "≡" button's bottom-right corner, closing on Escape and on clicks outside the button
// and the panel, and running a chosen action only once the panel is gone.
//
// UI thread only. The panel is built once and then only shown and hidden.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

class QMainWindow;
class QPushButton;
class QWidget;

namespace trevana {

class HeaderMenuPanel;

class HeaderMenu : public QObject {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void(const std::string&)> apply_theme;  // a chip: a full theme name
    std::function<std::string()> current_theme;
    std::function<void()> edit_custom_theme;
    std::function<void(const std::string& url)> open_url;
    std::function<void()> update_app;
    std::function<void()> exit;
  };

  // `shell` is the panel's parent (main_shell); `root` the main window whose moves, resizes and
  // Escape key the menu follows.
  HeaderMenu(QMainWindow* root, QWidget* shell, QPushButton* button, HeaderMenuPanel* panel,
             Actions actions);
  ~HeaderMenu() override;

  bool header_menu_open = false;

  void show_header_menu();
  void close_header_menu();
  void position_header_menu();
  // Returns true when the click was on the button or inside the panel (left alone).
  bool on_global_click(QWidget* target);
  void refresh_header_menu_button();
  void refresh_header_theme_buttons();
  void run_header_menu_action(std::function<void()> action);
  void set_header_theme(const std::string& theme);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMainWindow* root_;
  QWidget* shell_;
  QPushButton* button_;
  HeaderMenuPanel* panel_;
  Actions actions_;
};

}  // namespace trevana
