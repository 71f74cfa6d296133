// The default search on a native 64-bit program of the system that we did not write: ping
// counts the packets it sent in memory and prints each one's number. Stopped between
// prints, the count it keeps is the last number printed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTreeWidget>
#include <chrono>
#include <regex>
#include <string>

#include "model/forma_direccion.h"
#include "resources/cadenas.h"
#include "search_modales.h"
#include "table/fila_valida_gui.h"
#include "table/lista_direcciones_gui.h"

namespace {

constexpr char kPing[] = "/usr/bin/ping";

// ping on the loopback, one packet a second, its output read through a pipe.
class CPing {
 public:
  CPing() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::dup2(fds[1], STDERR_FILENO);
      ::execl(kPing, kPing, "-n", "-i", "1", "127.0.0.1", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    m_fd = fds[0];
  }
  ~CPing() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0) ::close(m_fd);
  }
  pid_t Pid() const { return m_pid; }

  // Lets ping run until it prints a number of at least nMinimo, then stops it right after
  // the print; the number, or -1 when none came in time.
  long Hasta(long nMinimo) {
    ::kill(m_pid, SIGCONT);
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    static const std::regex kSecuencia("icmp_seq=([0-9]+)");
    while (std::chrono::steady_clock::now() < fin) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(m_fd, buf, sizeof buf);
      if (n <= 0) return -1;
      m_strResto.append(buf, static_cast<std::size_t>(n));
      long nUltimo = -1;
      for (std::size_t nFin; (nFin = m_strResto.find('\n')) != std::string::npos;) {
        std::smatch m;
        const std::string strLinea = m_strResto.substr(0, nFin);
        if (std::regex_search(strLinea, m, kSecuencia)) nUltimo = std::stol(m[1]);
        m_strResto.erase(0, nFin + 1);
      }
      if (nUltimo >= nMinimo) {
        ::kill(m_pid, SIGSTOP);
        return nUltimo;
      }
    }
    return -1;
  }

 private:
  pid_t m_pid = -1;
  int m_fd = -1;
  std::string m_strResto;
};

TEST(BusquedaSistema64, PingGuardaLaCuentaQueMuestra) {
  if (::access(kPing, X_OK) != 0) GTEST_SKIP() << kPing << " is not installed";
  CPing ping;
  ASSERT_GT(ping.Pid(), 0);
  long nCuenta = ping.Hasta(2);
  if (nCuenta < 0) GTEST_SKIP() << "ping may not send here (no raw or ping socket)";

  CZelmorinDlg dlg;  // settings as a new user has them: Automatic range
  dlg.m_dwProceso = static_cast<DWORD>(ping.Pid());
  dlg.m_strProceso = QStringLiteral("ping");
  {
    CGuion guion({CGuion::Dato({QString::number(nCuenta), 2, 0, 0})});
    dlg.OnPrimera();
  }
  ASSERT_GT(dlg.m_Encontradas.GetCuenta(), 0u);
  for (int nPaso = 0; nPaso < 3; ++nPaso) {
    nCuenta = ping.Hasta(nCuenta + 2);
    ASSERT_GT(nCuenta, 0);
    CGuion guion({CGuion::Dato({QString::number(nCuenta)})});
    dlg.OnSiguientes();
  }
  // The count sent and the count received; nothing else follows the numbers printed.
  const auto nQuedan = dlg.m_Encontradas.GetCuenta();
  EXPECT_GE(nQuedan, 1u);
  EXPECT_LE(nQuedan, 4u);
  bool bAlta = false;
  dlg.m_Encontradas.ParaCada([&](QWORD qw) { bAlta = bAlta || qw > 0xFFFFFFFFull; });
  EXPECT_TRUE(bAlta) << "a native 64-bit program keeps its state above 4 GiB";
  ASSERT_EQ(dlg.m_ListaEncontradas->count(), static_cast<int>(nQuedan));
  for (int i = 0; i < dlg.m_ListaEncontradas->count(); ++i)
    RecordProperty("found" + std::to_string(i),
                   dlg.m_ListaEncontradas->item(i)->text().toStdString());

  // ">" moves them to the table: the count in ping's own data stays module-relative, shows
  // the count and follows it.
  for (int i = 0; i < dlg.m_ListaEncontradas->count(); ++i)
    dlg.m_ListaEncontradas->item(i)->setSelected(true);
  dlg.OnAnadir();
  ASSERT_EQ(dlg.m_ListaValidas->topLevelItemCount(), static_cast<int>(nQuedan));
  QTreeWidgetItem* pRelativa = nullptr;
  for (int i = 0; i < dlg.m_ListaValidas->topLevelItemCount(); ++i) {
    const CDireccion* p = DireccionDeFila(dlg.m_ListaValidas->topLevelItem(i));
    if (p != nullptr && p->GetForma() != nullptr && p->GetForma()->strModulo == "ping")
      pRelativa = dlg.m_ListaValidas->topLevelItem(i);
  }
  ASSERT_NE(pRelativa, nullptr) << "no row in ping's own data";
  const CDireccion* pDireccion = DireccionDeFila(pRelativa);
  EXPECT_TRUE(pDireccion->GetResuelta());
  EXPECT_EQ(pRelativa->text(1).toStdString(), TextoDeForma(*pDireccion->GetForma()));
  EXPECT_EQ(pRelativa->text(2), QString::number(nCuenta));
  nCuenta = ping.Hasta(nCuenta + 2);
  ASSERT_GT(nCuenta, 0);
  dlg.RefrescaValores();
  EXPECT_EQ(pRelativa->text(2), QString::number(nCuenta));
  RecordProperty("row", (pRelativa->text(1) + "  " + pRelativa->text(2)).toStdString());
}

}  // namespace
