/*
 * Checks the typed host and port, passes them to the manager and turns its signals into the status
 * line. A click or stop() runs on_buttonConnect_clicked(), which locks the fields and starts or
 * ends the connection; the manager then answers with signals. _stopped and _reconnect_error carry
 * over between those signals: the first silences errors of a connection the user ended, the second
 * holds the reason shown while attempts repeat. setManager() has to come first, as clicks do
 * nothing without a manager.
 */
#include "monitor/widgets/zmq_connection_widget.h"

#include <QHostAddress>
#include <QIntValidator>
#include <QRegularExpression>
#include <QSettings>

#include "monitor/zmq_communication_manager.h"
#include "ui_zmq_connection_widget.h"
#include "utils/utils.h"

namespace {

const char* const kHostKey = "ZMQConnectionWidget::host";
const char* const kPortKey = "ZMQConnectionWidget::port";
// Also serves as a marker: validateInput() compares the label with it to see whether the message
// is still shown.
const char* const kBadHost = "Invalid host: use a host name, an IPv4 address or an IPv6 address in brackets";

// The client also listens on port + 1.
constexpr int kMinPort = 50;
// 65534 + 1 = 65535, the highest TCP port.
constexpr int kMaxPort = 65534;

// Shared by every form and kept from one attempt to the next.
int connecting_dots = 0;

// The host goes into the endpoint "tcp://host:port": only a host name, an IPv4
// address or a bracketed IPv6 address, nothing that could add endpoint syntax.
bool IsValidHost(const QString& host)
{
  static const QRegularExpression name(
      R"(^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$)");
  static const QRegularExpression ipv6(R"(^\[([0-9A-Fa-f:.]+)\]$)");
  // 253 characters is the longest host name DNS allows in text form.
  if(host.size() > 253)
  {
    return false;
  }
  if(name.match(host).hasMatch())
  {
    return true;
  }
  const auto literal = ipv6.match(host);
  return literal.hasMatch() && QHostAddress(literal.captured(1)).protocol() == QAbstractSocket::IPv6Protocol;
}

}  // namespace

ZMQConnectionWidget::ZMQConnectionWidget(QWidget* parent)
  : QWidget(parent), ui(std::make_unique<Ui::ZMQConnectionWidget>())
{
  ui->setupUi(this);
  // Created before the texts are set, because a text change can call validateInput(), which uses
  // the validator.
  _port_validator = new QIntValidator(kMinPort, kMaxPort, this);
  ui->lineEditPort->setValidator(_port_validator);
  QSettings settings;
  ui->lineEditHost->setText(settings.value(kHostKey, "localhost").toString());
  ui->lineEditPort->setText(settings.value(kPortKey, "5555").toString());

  _connecting_timer.setInterval(150);
  connect(&_connecting_timer, &QTimer::timeout, this, &ZMQConnectionWidget::animate);
  updateStatus("Disconnected.", "");
  validateInput();
}

ZMQConnectionWidget::~ZMQConnectionWidget() = default;

void ZMQConnectionWidget::setManager(ZMQCommunicationManager* manager)
{
  _manager = manager;
  // The manager emits some of these signals from a pool thread; with `this` as context the
  // handlers run in the widget's thread.
  connect(manager, &ZMQCommunicationManager::connectionStarted, this, [this] { _connecting_timer.start(); });
  connect(manager, &ZMQCommunicationManager::connected, this, [this] {
    _connecting_timer.stop();
    _reconnect_error.clear();
    updateStatus("Connected.", "");
    QSettings settings;
    settings.setValue(kHostKey, ui->lineEditHost->text());
    settings.setValue(kPortKey, ui->lineEditPort->text());
  });
  connect(manager, &ZMQCommunicationManager::disconnected, this, [this] {
    // The ended connection has now reported everything, so later failures are shown again.
    _stopped = false;
    _connecting_timer.stop();
    updateStatus("Disconnected.", retryReason());
  });
  connect(manager, &ZMQCommunicationManager::connectionFailed, this, &ZMQConnectionWidget::onConnectionFailed);
}

void ZMQConnectionWidget::stop()
{
  on_buttonConnect_clicked(false);
}

void ZMQConnectionWidget::updateStatus(const QString& status, const QString& error)
{
  ui->labelConnectionStatus->setText(status);
  ui->labelConnectionStatus->setToolTip(PlainTextToolTip(error));
}

void ZMQConnectionWidget::lockInput(bool lock)
{
  ui->lineEditHost->setReadOnly(lock);
  ui->lineEditPort->setReadOnly(lock);
}

void ZMQConnectionWidget::on_buttonConnect_clicked(bool check)
{
  if(!_manager)
  {
    return;
  }
  // stop() arrives here without a click, so the button has to be set by hand; its toggled signal
  // changes the text.
  ui->buttonConnect->setChecked(check);
  // With the fields read-only, the texts stored on connected() are those the attempt was made
  // with.
  lockInput(check);
  _reconnect_error.clear();
  if(check)
  {
    ui->buttonConnect->setToolTip("Disconnect");
    _manager->connectToServer(ui->lineEditHost->text(), ui->lineEditPort->text().toInt());
  }
  else
  {
    ui->buttonConnect->setToolTip("Connect");
    // What the ended connection reports up to its disconnected() is no news.
    _stopped = true;
    if(!_manager->disconnectFromServer())
    {
      // No disconnected() will follow, so the flag is dropped here; otherwise the errors of the
      // next connection would stay hidden.
      _stopped = false;
    }
    // Its tasks are over: the connection is closed now, before anything else is shown.
    _connecting_timer.stop();
    updateStatus("Disconnected.", "");
  }
}

void ZMQConnectionWidget::on_buttonConnect_toggled(bool checked)
{
  ui->buttonConnect->setText(checked ? "Disconnect" : "Connect");
}

void ZMQConnectionWidget::on_lineEditHost_textChanged(const QString&)
{
  validateInput();
}

void ZMQConnectionWidget::on_lineEditPort_textChanged(const QString&)
{
  validateInput();
}

void ZMQConnectionWidget::validateInput()
{
  QString port = ui->lineEditPort->text();
  int position = 0;
  // Acceptable means complete and in range: "4" is only the start of a valid port and keeps the
  // button disabled.
  const bool port_ok = _port_validator->validate(port, position) == QValidator::Acceptable;
  const QString host = ui->lineEditHost->text();
  const bool host_ok = IsValidHost(host);
  ui->buttonConnect->setEnabled(port_ok && host_ok);
  // An empty host disables the button without a message.
  if(!host.isEmpty() && !host_ok)
  {
    updateStatus(kBadHost, "");
  }
  else if(ui->labelConnectionStatus->text() == kBadHost)
  {
    // Replaces the bad-host message alone; any other status, such as "Connected.", stays while the
    // user types.
    updateStatus("Disconnected.", "");
  }
}

void ZMQConnectionWidget::onConnectionFailed(const QString& error, bool reconnecting)
{
  // The user pressed Disconnect: what the ended attempt ran into is no news,
  // also when Connect was pressed again at once.
  if(!ui->buttonConnect->isChecked() || _stopped)
  {
    return;
  }
  if(reconnecting)
  {
    if(error != _reconnect_error)
    {
      _reconnect_error = error;
      qWarning().noquote() << "Disconnected with error: " + error + ",\n Reconnecting...";
    }
    return;
  }
  ShowWarning(this, "Disconnected", error, QMessageBox::Ok);
}

void ZMQConnectionWidget::animate()
{
  // Runs 0, 1, 2, 3, 0, so the text goes from "Connecting" to "Connecting..." and starts over.
  connecting_dots = (connecting_dots + 1) % 4;
  updateStatus("Connecting" + QString(connecting_dots, '.'), retryReason());
}

QString ZMQConnectionWidget::retryReason() const
{
  if(_reconnect_error.isEmpty())
  {
    return {};
  }
  return "The last attempt failed: " + _reconnect_error + "\nTrying again until you press Disconnect.";
}
