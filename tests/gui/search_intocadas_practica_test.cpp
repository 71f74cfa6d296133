// The search window on a practice target with a reserve it never touched, for real, in both
// views: First "?", then Next "unchanged" after the target writes 1 % of its data pages and
// "changed" after it writes 1 % of its reserve give the same addresses with the page map and the
// clean marks as without them, and with the map the target's memory does not grow; the copy holds
// the pages with data only.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "process/services_linux.h"
#include "real/practica.h"
#include "search_modales.h"

namespace {

// The anonymous resident memory of a process, in KiB (RssAnon of its status).
std::uint64_t RssAnonima(DWORD dwPid) {
  std::ifstream f("/proc/" + std::to_string(dwPid) + "/status");
  std::string strLinea;
  while (std::getline(f, strLinea))
    if (strLinea.rfind("RssAnon:", 0) == 0) return std::stoull(strLinea.substr(8));
  return 0;
}

// The addresses of the window's store, as a count and a digest of them in order.
struct Huella {
  std::size_t nCuenta = 0;
  std::uint64_t qwSuma = 0;
  bool operator==(const Huella&) const = default;
};

Huella HuellaDe(const CEncontradas& e) {
  Huella h;
  e.ParaCada([&](QWORD qw) {
    ++h.nCuenta;
    h.qwSuma = h.qwSuma * 1000003u + qw;
  });
  return h;
}

struct Recorrido {
  std::vector<Huella> pasos;        // after First, "=", "!="
  std::uint64_t qwCrecimiento = 0;  // KiB of anonymous memory the target gained
  std::size_t nCopia = 0;           // bytes the store held after First "?"
  bool bAvisoMarcas = false;        // the window said the clean marks are not kept
};

// One run on a fresh target: its data and reserve lie at fixed addresses inside the Win32
// range, so two runs search the same bytes.
Recorrido Ejecuta(Vista eVista, bool bMapa) {
  ApagaMapaDePaginas(!bMapa);
  ApagaMarcasLimpias(!bMapa);
  CPractica practica({"--big", "16", "--reserve", "256"});
  EXPECT_EQ(practica.GetRegion("reserve").qwBase, 0x40000000u);
  ServiciosLinux().FijaVista(practica.Pid(), eVista);
  CZelmorinDlg dlg;
  dlg.m_dwProceso = practica.Pid();
  dlg.m_strProceso = QStringLiteral("zmpracti");
  dlg.m_nModoBusqueda = 1;  // 0x00400000 to 0x7FFFFFFF in either view
  dlg.m_nMaxDirecciones = 0;
  Recorrido r;
  const std::uint64_t qwAntes = RssAnonima(practica.Pid());
  const auto Busca = [&](bool bPrimera, const QString& strDato) {
    CGuion guion({CGuion::Dato({strDato, 2, 0, 0})});
    if (bPrimera)
      dlg.OnPrimera();
    else
      dlg.OnSiguientes();
    r.pasos.push_back(HuellaDe(dlg.m_Encontradas));
  };
  Busca(true, QStringLiteral("?"));
  r.nCopia = dlg.m_Encontradas.GetBytes();
  EXPECT_EQ(practica.Orden("touch big 1"), "big touched 40");
  Busca(false, QStringLiteral("="));
  // Now pages of the reserve: untouched at First, written before this Next.
  EXPECT_EQ(practica.Orden("touch reserve 1"), "reserve touched 655");
  Busca(false, QStringLiteral("!="));
  const std::uint64_t qwDespues = RssAnonima(practica.Pid());
  r.qwCrecimiento = qwDespues > qwAntes ? qwDespues - qwAntes : 0;
  // Without the kernel's clean marks the window says so, on its progress bar's tip.
  r.bAvisoMarcas = dlg.m_Progreso->toolTip() == Cadena(660);
  ApagaMapaDePaginas(false);
  ApagaMarcasLimpias(false);
  return r;
}

TEST(BusquedaIntocadasPractica, ComoSinMapaYSinCrecer) {
  for (Vista eVista : {Vista::Bits32, Vista::Bits64}) {
    SCOPED_TRACE(eVista == Vista::Bits32 ? "32-bit view" : "64-bit view");
    const Recorrido conMapa = Ejecuta(eVista, true);
    const Recorrido sinMapa = Ejecuta(eVista, false);
    ASSERT_EQ(conMapa.pasos.size(), 3u);
    EXPECT_EQ(conMapa.pasos, sinMapa.pasos);
    EXPECT_GT(conMapa.pasos[0].nCuenta, 256u << 20);  // the reserve's windows are candidates
    // The 4-byte windows over the first byte of each reserve page written.
    EXPECT_EQ(conMapa.pasos[2].nCuenta, 655u * 4);
    // Reading everything commits the reserve; with the map the target gains only the 655
    // pages it wrote.
    EXPECT_LT(conMapa.qwCrecimiento, 655u * 4 + 1024) << conMapa.qwCrecimiento << " KiB";
    EXPECT_GT(sinMapa.qwCrecimiento, 128u << 10) << sinMapa.qwCrecimiento << " KiB";
    // The copy of "?" holds the pages with data, not the 256 MiB of zeros, either way.
    EXPECT_EQ(conMapa.bAvisoMarcas, !MarcasDisponibles());
    EXPECT_FALSE(sinMapa.bAvisoMarcas);
    for (const Recorrido* p : {&conMapa, &sinMapa})
      EXPECT_LT(p->nCopia, std::size_t{64} << 20) << p->nCopia << " bytes";
  }
}

}  // namespace
