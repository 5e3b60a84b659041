#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// A small HTTP/1.1 server on 127.0.0.1, on a port picked at run time. It
// answers each path (with its query) with the reply set for it, 404 for any
// other, closes the connection after each answer and keeps every request.
// An endless reply keeps sending until the client closes the connection.
class HttpTestServer
{
public:
  struct Request
  {
    QByteArray method;
    QByteArray path;                           // with the query
    std::map<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;
  };

  struct Reply
  {
    int status = 200;
    QByteArray body;
    // the body sent again and again, with no length, until the client hangs up
    bool endless = false;
  };

  HttpTestServer()
  {
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection()) {
        serve(socket);
      }
    });
    _server.listen(QHostAddress::LocalHost, 0);
  }

  // "http://127.0.0.1:<port>"
  QString url() const { return QString("http://127.0.0.1:%1").arg(_server.serverPort()); }

  // The address of a port where nobody listens.
  static QString deadUrl()
  {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QString("http://127.0.0.1:%1").arg(probe.serverPort());
  }

  void setReply(const QByteArray& path, Reply reply) { _replies[path] = std::move(reply); }

  const std::vector<Request>& requests() const { return _requests; }

  bool waitForRequests(size_t count)
  {
    return QTest::qWaitFor([&] { return _requests.size() >= count; }, 20000);
  }

private:
  void serve(QTcpSocket* socket)
  {
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const qsizetype head_end = buffer->indexOf("\r\n\r\n");
      if (head_end < 0) {
        return;
      }
      Request request;
      const QList<QByteArray> lines = buffer->left(head_end).split('\n');
      const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
      request.method = start.value(0);
      request.path = start.value(1);
      for (qsizetype i = 1; i < lines.size(); i++) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
          request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
      }
      const qsizetype length = request.headers["content-length"].toLongLong();
      if (buffer->size() < head_end + 4 + length) {
        return;
      }
      request.body = buffer->mid(head_end + 4, length);
      buffer->clear();

      const auto found = _replies.find(request.path);
      const Reply reply = found != _replies.end() ? found->second : Reply{404, "not found"};
      _requests.push_back(std::move(request));
      if (reply.endless) {
        socket->write(QString("HTTP/1.1 %1 Status\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
                          .arg(reply.status)
                          .toLatin1());
        const QByteArray block = reply.body.repeated(qMax<qsizetype>(1, 65536 / qMax<qsizetype>(1, reply.body.size())));
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, block] {
          if (socket->bytesToWrite() < block.size()) {
            socket->write(block);
          }
        });
        socket->write(block);
        return;
      }
      socket->write(QString("HTTP/1.1 %1 Status\r\nContent-Type: text/plain\r\nContent-Length: %2\r\n"
                            "Connection: close\r\n\r\n")
                        .arg(reply.status)
                        .arg(reply.body.size())
                        .toLatin1() +
                    reply.body);
      socket->disconnectFromHost();
    });
  }

  QTcpServer _server;
  std::map<QByteArray, Reply> _replies;
  std::vector<Request> _requests;
};
