#pragma once

#include <memory>

#include <QString>
#include <QTimer>
#include <QWidget>

class QIntValidator;
class ZMQCommunicationManager;

namespace Ui {
class ZMQConnectionWidget;
}

// The Monitor's connection form: host and port of the monitored process, a
// Connect toggle and a status line. It drives the protocol client and shows
// its signals; the host and port that led to a connection are remembered.
class ZMQConnectionWidget : public QWidget
{
  Q_OBJECT
public:
  explicit ZMQConnectionWidget(QWidget* parent = nullptr);
  ~ZMQConnectionWidget() override;

  // Called once, right after construction; the client is not owned.
  void setManager(ZMQCommunicationManager* manager);
  // Ends the connection from the program's side.
  void stop();
  void updateStatus(const QString& status, const QString& error);
  void lockInput(bool lock);

private slots:
  void on_buttonConnect_clicked(bool check);
  void on_buttonConnect_toggled(bool checked);
  void on_lineEditHost_textChanged(const QString&);
  void on_lineEditPort_textChanged(const QString&);

private:
  void validateInput();
  void onConnectionFailed(const QString& error, bool reconnecting);
  void animate();
  // Why the attempts since the user's Connect keep failing, for the status
  // line's tool tip; empty before any failed.
  QString retryReason() const;

  std::unique_ptr<Ui::ZMQConnectionWidget> ui;
  QTimer _connecting_timer;
  ZMQCommunicationManager* _manager = nullptr;
  QIntValidator* _port_validator = nullptr;
  // The last error of the attempts since the user's Connect: a server that
  // keeps failing the same way is logged once, not at every attempt.
  QString _reconnect_error;
  // From a Disconnect until the ended connection's disconnected().
  bool _stopped = false;
};
