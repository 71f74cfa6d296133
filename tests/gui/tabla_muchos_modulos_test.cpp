// A real target with tens of thousands of modules and a row whose module never comes: the
// window's ticks do not read the whole map each time, and the command port is answered at
// once meanwhile.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/puerto_comandos.h"
#include "model/forma_direccion.h"
#include "process/objetivo.h"
#include "real/muchos_modulos.h"

namespace {

using Reloj = std::chrono::steady_clock;

double Milisegundos(Reloj::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Sends one line to the port and waits for its answer; the time it took in ms, or a
// negative number when no answer came.
double Pregunta(const std::string& strRuta, const char* pszLinea) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un direccion{};
  direccion.sun_family = AF_UNIX;
  std::strncpy(direccion.sun_path, strRuta.c_str(), sizeof direccion.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) != 0) {
    ::close(fd);
    return -1;
  }
  timeval espera{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
  const auto t0 = Reloj::now();
  double ms = -1;
  if (::send(fd, pszLinea, std::strlen(pszLinea), MSG_NOSIGNAL) > 0) {
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1)
      if (c == '\n') {
        ms = Milisegundos(Reloj::now() - t0);
        break;
      }
  }
  ::close(fd);
  return ms;
}

TEST(TablaMuchosModulos, FilaSinModuloNoDetieneLaVentana) {
  // What one read of the module map costs as the modules grow (printed, not checked).
  for (int nMapeos : {4000, 16000}) {
    CMuchosModulos hijo(nMapeos);
    std::vector<Modulo> modulos;
    const auto t0 = Reloj::now();
    ASSERT_TRUE(ModulosDelObjetivo(static_cast<DWORD>(hijo.Pid()), modulos));
    std::printf("one map read, %zu modules: %.1f ms\n", modulos.size(),
                Milisegundos(Reloj::now() - t0));
    std::fflush(stdout);
  }

  CMuchosModulos hijo(60000);
  const auto dwPid = static_cast<DWORD>(hijo.Pid());
  std::vector<Modulo> modulos;
  const auto t0 = Reloj::now();
  ASSERT_TRUE(ModulosDelObjetivo(dwPid, modulos));
  std::printf("one map read, %zu modules: %.1f ms\n", modulos.size(),
              Milisegundos(Reloj::now() - t0));
  std::fflush(stdout);
  ASSERT_GE(modulos.size(), 60000u);

  CZelmorinDlg dlg;
  dlg.m_dwProceso = dwPid;
  auto* pFila = new CDireccion(0, '4', "Missing", 0);
  pFila->SetForma(*LeeForma("nosuch+10"));
  dlg.m_Validas.AddTail(pFila);
  dlg.ActualizaValidas();
  ASSERT_FALSE(pFila->GetResuelta());
  dlg.IniciaTemporizador(103, 100);
  dlg.IniciaTemporizador(104, 100);

  QTemporaryDir carpeta;
  ASSERT_TRUE(carpeta.isValid());
  const std::string strRuta = carpeta.filePath(QStringLiteral("zelmorin.sock")).toStdString();
  CPuertoComandos puerto(
      [&dlg](int nId, const AvisoComando& fnAviso) { dlg.EjecutaComando(nId, fnAviso); });
  ASSERT_TRUE(puerto.Abre(strRuta));

  // A client asks now and then, at every moment of the ticks, while the window runs.
  std::vector<double> tiempos;
  std::atomic<bool> bHecho{false};
  std::thread cliente([&] {
    for (int i = 0; i < 12; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(37));
      tiempos.push_back(Pregunta(strRuta, "99999\n"));  // no such command: answered "unknown"
    }
    bHecho = true;
  });
  const bool bTermino = QTest::qWaitFor([&] { return bHecho.load(); }, 600000);
  cliente.join();
  ASSERT_TRUE(bTermino);
  std::sort(tiempos.begin(), tiempos.end());
  std::printf("command port answers at %zu modules: median %.1f ms, slowest %.1f ms\n",
              modulos.size(), tiempos[tiempos.size() / 2], tiempos.back());
  EXPECT_GE(tiempos.front(), 0.0);  // every question was answered
  EXPECT_LT(tiempos[tiempos.size() / 2], 100.0);
}

}  // namespace
