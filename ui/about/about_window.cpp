/*
 * Builds the About window once and fills in its words separately. The constructor lays out the
 * icon, labels and buttons and connects the clicks; retranslate then writes the texts and can be
 * called again whenever the language changes. The Help button only emits helpRequested, leaving
 * the response to whoever is connected, while the Licenses button reads the file at licensesPath_
 * and shows it in a dialog of its own.
 */
#include "ui/about/about_window.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/settings/settings_controls.h"
#include "shell/build_identity.h"
#include "shell/host_branding.h"
#include "shell/system_requirements.h"

namespace tarnwick::ui {

namespace {

QString text(std::string_view key, const std::string& locale, std::vector<l10n::Argument> arguments = {}) {
  return settings_panes::settingsText(key, locale, std::move(arguments));
}

// The parent owns the label and deletes it with itself, so the window needs no cleanup for the
// pointers it stores.
QLabel* centred(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

AboutWindow::AboutWindow(QString licenses, QWidget* parent)
    : QWidget(parent, Qt::Window), licensesPath_(std::move(licenses)) {
  setObjectName("tarnwick-about");
  setFixedWidth(560);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(18);
  auto* icon = new QLabel(this);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(QApplication::windowIcon().pixmap(128, 128));
  column->addWidget(icon);
  title_ = centred(this);
  // font() gives a constant reference, so the font is copied, changed and set back; the two fonts
  // below are handled the same way.
  QFont big = title_->font();
  big.setPointSizeF(26);
  big.setBold(true);
  title_->setFont(big);
  column->addWidget(title_);
  version_ = centred(this);
  version_->setObjectName("host.about.version");
  column->addWidget(version_);
  tagline_ = centred(this);
  QFont larger = tagline_->font();
  // Scales the inherited size instead of fixing it, so a 10-point default becomes 12 points and
  // follows the user's font.
  larger.setPointSizeF(larger.pointSizeF() * 1.2);
  tagline_->setFont(larger);
  column->addWidget(tagline_);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);
  heading_ = centred(this);
  QFont bold = heading_->font();
  bold.setBold(true);
  heading_->setFont(bold);
  column->addWidget(heading_);
  requirements_ = centred(this);
  requirements_->setObjectName("host.about.requirements");
  column->addWidget(requirements_);
  note_ = centred(this);
  column->addWidget(note_);
  auto* row = new QHBoxLayout();
  row->setSpacing(20);
  // Equal stretches at both ends centre the buttons. A hidden Licenses button takes no space, so
  // Help is then centred alone.
  row->addStretch(1);
  help_ = new QPushButton(this);
  help_->setObjectName("host.about.help");
  licenses_ = new QPushButton(this);
  licenses_->setObjectName("host.about.licenses");
  row->addWidget(help_);
  row->addWidget(licenses_);
  row->addStretch(1);
  column->addLayout(row);
  connect(help_, &QPushButton::clicked, this, &AboutWindow::helpRequested);
  connect(licenses_, &QPushButton::clicked, this, [this] {
    // Shown read-only here rather than handed to another program.
    QFile file(licensesPath_);
    // The file is opened at each click, so one that has become unreadable since the button was
    // shown simply opens no dialog.
    if (!file.open(QIODevice::ReadOnly)) return;
    auto* dialog = new QDialog(this);
    // Closing the dialog deletes it; otherwise each click would leave another one alive until the
    // window goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Takes the button's current text, so the title is in the language last set by retranslate.
    dialog->setWindowTitle(licenses_->text());
    auto* layout = new QVBoxLayout(dialog);
    auto* view = new QPlainTextEdit(dialog);
    view->setReadOnly(true);
    // Reads at most 4 MiB (4,194,304 bytes), which bounds the memory and the layout work on the UI
    // thread; anything beyond that is not shown.
    view->setPlainText(QString::fromUtf8(file.read(4 * 1024 * 1024)));
    layout->addWidget(view);
    dialog->resize(640, 480);
    dialog->show();
  });
  // Has to come last, because retranslate writes to labels and buttons created above.
  retranslate(std::string());
}

void AboutWindow::retranslate(const std::string& locale) {
  const auto identity = shell::BuildIdentity::current();
  const QString name = QString::fromStdString(shell::HostBranding::windowTitle(shell::HostBranding::displayName(), true));
  setWindowTitle(text("About %@", locale, {shell::HostBranding::displayName()}));
  title_->setText(name);
  version_->setText(text("Version %@ (%@)", locale, {identity.version, identity.buildNumber}));
  tagline_->setText(text("A dictionary manager and reader for Linux.", locale));
  heading_->setText(text("System Requirements", locale));
  requirements_->setText(QString::fromStdString(shell::HostSystemRequirements::operatingSystem() + " · " +
                                                shell::HostSystemRequirements::hardware()));
  note_->setText(text("See System Requirements in Help for storage and offline use.", locale));
  help_->setText(QString::fromStdString(shell::HostBranding::helpTitle()));
  licenses_->setText(text("Licenses", locale));
  // Checked again on every call, so the button appears or disappears with the file at the next
  // language change, not at once.
  licenses_->setVisible(QFile::exists(licensesPath_));
}

}  // namespace tarnwick::ui
