// Text searches on a program we did not write: a system program (sleep) started with a
// text in its environment, which the kernel lays on its stack. The search finds it in
// UTF-8 as typed and in either case, and a next search for another text drops it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/texto_bytes.h"
#include "process/services.h"
#include "process/services_linux.h"
#include "search/busqueda.h"
#include "search/encontradas.h"

namespace {

// A system program, as our child (so that it may be read), with strMarca in its
// environment; killed and reaped at the end.
class CSleep {
 public:
  explicit CSleep(const std::string& strMarca) {
    m_nPid = fork();
    if (m_nPid == 0) {
      const std::string strVariable = "ZELMORIN_MARCA=" + strMarca;
      char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
      char* envp[] = {const_cast<char*>(strVariable.c_str()), nullptr};
      execve("/bin/sleep", argv, envp);
      _exit(127);
    }
    // Until the program has replaced the child's image (its exe is no longer ours).
    for (int i = 0; i < 200; ++i) {
      char ruta[64], destino[256];
      std::snprintf(ruta, sizeof ruta, "/proc/%d/exe", m_nPid);
      const ssize_t n = readlink(ruta, destino, sizeof destino - 1);
      if (n > 0 &&
          std::string(destino, static_cast<std::size_t>(n)).find("sleep") != std::string::npos)
        return;
      usleep(10000);
    }
  }
  ~CSleep() {
    if (m_nPid > 0) {
      kill(m_nPid, SIGKILL);
      waitpid(m_nPid, nullptr, 0);
    }
  }
  DWORD Pid() const { return static_cast<DWORD>(m_nPid); }

 private:
  pid_t m_nPid = -1;
};

PeticionBusqueda PideTexto(const std::string& strTexto, bool bMayusculas, Vista eVista) {
  PatronLargo patron;
  EXPECT_EQ(LeeTextoLargo(strTexto, kTipoTexto8, bMayusculas, patron), ErrorLargo::Ninguno);
  PeticionBusqueda p;
  p.criterio.cTipo = kTipoTexto8;
  p.criterio.nTamano = static_cast<int>(patron.Tamano());
  p.criterio.pLargo = std::make_shared<const PatronLargo>(patron);
  p.rango = {0, FinDeVista(eVista) - 1, Alcance::Escribible};
  return p;
}

TEST(TextoAjeno, HalladoEnLaMemoriaDeUnProgramaDelSistema) {
  if (access("/bin/sleep", X_OK) != 0) GTEST_SKIP() << "no /bin/sleep on this system";
  std::mt19937 rng(std::random_device{}());
  const std::string strMarca = "Zelmorin marca " + std::to_string(rng() % 1000000000u);
  CSleep programa(strMarca);
  auto pProceso = ServiciosLinux().OpenProcess(
      PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_VM_WRITE, 0, programa.Pid());
  ASSERT_TRUE(pProceso);
  const Vista eVista = pProceso->GetVista();

  std::string strMayusculas = strMarca;
  for (char& c : strMayusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& [strTexto, bMayusculas] :
       std::vector<std::pair<std::string, bool>>{{strMarca, false}, {strMayusculas, true}}) {
    SCOPED_TRACE(strTexto);
    CEncontradas e;
    const ResultadoBusqueda r =
        PrimeraBusqueda(*pProceso, PideTexto(strTexto, bMayusculas, eVista), e);
    ASSERT_EQ(r.eEstado, EstadoBusqueda::Completa);
    ASSERT_GE(e.GetCuenta(), 1u);
    for (std::size_t i = 0; i < e.GetCuenta(); ++i) {
      std::string strLeido(strMarca.size(), '\0');
      ASSERT_TRUE(pProceso->ReadProcessMemory(e.GetDireccion(i), strLeido.data(), strLeido.size()));
      EXPECT_EQ(strLeido, strMarca);
    }
    // The same places no longer hold another text.
    const ResultadoBusqueda s =
        SiguienteBusqueda(*pProceso, PideTexto(strMarca + "!", false, eVista), e);
    EXPECT_EQ(s.eEstado, EstadoBusqueda::Completa);
    EXPECT_EQ(e.GetCuenta(), 0u);
  }
}

}  // namespace
