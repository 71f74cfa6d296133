#pragma once

// Helpers of the tests that wait on other processes or need a profile of their own: a wait
// that keeps events flowing, and a profile folder that the test owns for its lifetime.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

// Processes events for nMilisegundos.
inline void Procesa(int nMilisegundos) {
  QElapsedTimer reloj;
  reloj.start();
  while (reloj.elapsed() < nMilisegundos) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

// Processes events until the condition holds; false after nMilisegundos.
template <class F>
bool Espera(F condicion, int nMilisegundos = 10000) {
  QElapsedTimer reloj;
  reloj.start();
  while (!condicion()) {
    if (reloj.elapsed() > nMilisegundos) return false;
    Procesa(10);
  }
  return true;
}

// XDG_CONFIG_HOME points at a fresh folder while this lives; the old value (or its absence)
// comes back afterwards. Escribe puts the given text into the profile file there.
class CPerfilPropio {
 public:
  CPerfilPropio() {
    if (const char* pszViejo = std::getenv("XDG_CONFIG_HOME")) m_strViejo = pszViejo;
    setenv("XDG_CONFIG_HOME", m_Carpeta.path().toLocal8Bit().constData(), 1);
  }
  ~CPerfilPropio() {
    if (m_strViejo) {
      setenv("XDG_CONFIG_HOME", m_strViejo->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  CPerfilPropio(const CPerfilPropio&) = delete;
  CPerfilPropio& operator=(const CPerfilPropio&) = delete;

  bool Escribe(const char* pszTexto) {
    QFile archivo(m_Carpeta.filePath(QStringLiteral("Zelmorin.ini")));
    if (!archivo.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return archivo.write(pszTexto) == static_cast<qint64>(std::strlen(pszTexto));
  }

  QTemporaryDir m_Carpeta;

 private:
  std::optional<std::string> m_strViejo;
};
