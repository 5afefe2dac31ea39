#include "ui/frame/main_shell.h"

#include <QGridLayout>
#include <QTabBar>
#include <QVBoxLayout>

#include "ui/header/header_bar.h"

namespace trevana {

MainShell::MainShell(HeaderBar* header_bar, QWidget* parent) : QWidget(parent), header(header_bar) {
  setObjectName("main_shell");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(16, 14, 16, 16);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(12);
  header->setParent(this);
  grid->addWidget(header, 0, 0);
  main_view_tabs = new QTabWidget(this);
  main_view_tabs->setObjectName("main_view_tabs");
  main_view_tabs->setDocumentMode(true);
  // A document-mode tab bar draws a base line in the style's own light colour, which no theme
  // chooses (a white line under the header on a dark background).
  main_view_tabs->tabBar()->setDrawBase(false);
  grid->addWidget(main_view_tabs, 1, 0);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(0, 1);
}

void MainShell::add_view(QWidget* view, const QString& title) {
  auto* page = new QWidget(main_view_tabs);
  auto* cell = new QVBoxLayout(page);
  cell->setContentsMargins(0, 0, 0, 0);
  cell->addWidget(view);
  // "&" would mark a shortcut letter in a tab title.
  main_view_tabs->addTab(page, QString(title).replace("&", "&&"));
}

}  // namespace trevana
