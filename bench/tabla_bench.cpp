// Cost of the valid-address table's timer ticks against the running practice target, next
// to the bare batched read of the same bytes. Every figure is a ratio between measurements
// of this one run.
#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/main_window.h"
#include "app_bench.h"
#include "process/services.h"
#include "real/practica.h"
#include "table/lista_direcciones_gui.h"

namespace {

using Reloj = std::chrono::steady_clock;

double Segundos(const std::function<void()>& trabajo) {
  const auto t0 = Reloj::now();
  trabajo();
  return std::chrono::duration<double>(Reloj::now() - t0).count();
}

// Best time of each job over rounds that interleave the jobs, so that a change in the
// machine's load touches every figure alike. Before each timed run, its set-up (untimed).
struct Trabajo {
  std::function<void()> preparar;
  std::function<void()> medir;
};
std::vector<double> Rondas(const std::vector<Trabajo>& trabajos, int nRondas) {
  std::vector<double> mejor(trabajos.size(), 1e100);
  for (int r = 0; r < nRondas; ++r) {
    for (std::size_t i = 0; i < trabajos.size(); ++i) {
      if (trabajos[i].preparar) trabajos[i].preparar();
      mejor[i] = std::min(mejor[i], Segundos(trabajos[i].medir));
    }
  }
  return mejor;
}

// One open and one batched read of every row's 4 bytes: what a tick cannot do without.
void LecturaDesnuda(DWORD dwPid, const std::vector<DWORD>& direcciones) {
  static std::vector<DWORD> valores;
  static std::vector<SolicitudLectura> solicitudes;
  valores.resize(direcciones.size());
  solicitudes.resize(direcciones.size());
  for (std::size_t i = 0; i < direcciones.size(); ++i)
    solicitudes[i] = {direcciones[i], &valores[i], 4, false};
  auto proceso = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, dwPid);
  if (!proceso) {
    std::fprintf(stderr, "cannot open the target\n");
    std::exit(1);
  }
  proceso->LeeVarios(solicitudes.data(), solicitudes.size());
}

// The target's values change under every row (a write through the services, untimed).
void CambiaValores(DWORD dwPid, const std::vector<DWORD>& direcciones, DWORD dwValor) {
  auto proceso = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, dwPid);
  for (std::size_t i = 0; proceso && i < direcciones.size(); ++i) {
    const DWORD v = dwValor + static_cast<DWORD>(i);
    proceso->WriteProcessMemory(direcciones[i], &v, 4);
  }
}

void Mide(CPractica& practica, std::size_t nFilas) {
  const CPractica::Region& ceros = practica.GetRegion("zeros");
  const DWORD dwPid = practica.Pid();
  std::vector<DWORD> direcciones(nFilas);
  for (std::size_t i = 0; i < nFilas; ++i)
    direcciones[i] = ceros.dwBase + static_cast<DWORD>(4 * i);

  CZelmorinDlg dlg;
  dlg.ParaTemporizador(103);
  dlg.ParaTemporizador(104);
  dlg.m_dwProceso = dwPid;
  for (DWORD dw : direcciones) dlg.m_Validas.AddTail(new CDireccion(dw, '4', "fila", 0));
  CambiaValores(dwPid, direcciones, 1000);
  const double tRehacer = Segundos([&] { dlg.ActualizaValidas(); });
  // Every row frozen, holding the values the target has now.
  for (CDireccion* pDireccion : dlg.m_Validas) {
    auto* pValor = new BYTE[4];
    pDireccion->LeeValor(dwPid, pValor);
    pDireccion->SetValorCongelado(pValor);
    pDireccion->SetCongelado(TRUE);
  }

  DWORD dwCambio = 5000;
  const int nRondas = nFilas > 5000 ? 7 : 21;
  const std::vector<double> t = Rondas(
      {
          {nullptr, [&] { LecturaDesnuda(dwPid, direcciones); }},
          // Nothing changed since the last tick (one is run untimed first).
          {[&] { dlg.RefrescaValores(); }, [&] { dlg.RefrescaValores(); }},
          {[&] { dlg.EscribeCongeladas(); }, [&] { dlg.EscribeCongeladas(); }},
          // The game changed every value since the last tick.
          {[&] { CambiaValores(dwPid, direcciones, dwCambio += 7); },
           [&] { dlg.RefrescaValores(); }},
          {[&] { CambiaValores(dwPid, direcciones, dwCambio += 7); },
           [&] { dlg.EscribeCongeladas(); }},
      },
      nRondas);
  std::printf("%zu rows (4-byte values, every row frozen):\n", nFilas);
  std::printf("  bare batched read (open, one batch, close): %.1f us\n", t[0] * 1e6);
  std::printf("  refresh tick, values unchanged: %.1f us, ratio %.2f (goal <= 3)\n", t[1] * 1e6,
              t[1] / t[0]);
  std::printf("  freeze tick, values held:      %.1f us, ratio %.2f (goal <= 3)\n", t[2] * 1e6,
              t[2] / t[0]);
  std::printf("  refresh tick, every value changed: %.1f us, ratio %.2f\n", t[3] * 1e6,
              t[3] / t[0]);
  std::printf("  freeze tick, every value changed (all written back): %.1f us, ratio %.2f\n",
              t[4] * 1e6, t[4] / t[0]);
  std::printf("  rebuild of the table (not a tick): %.1f us, ratio %.2f\n", tRehacer * 1e6,
              tRehacer / t[0]);
}

// Frozen rows whose memory the target unmapped, next to the same rows mapped: a tick over
// rows that are gone should cost no more than reading rows that are there.
void MideSinMemoria(CPractica& practica, std::size_t nFilas) {
  const CPractica::Region& ceros = practica.GetRegion("zeros");
  const DWORD dwPid = practica.Pid();
  CZelmorinDlg dlg;
  dlg.ParaTemporizador(103);
  dlg.ParaTemporizador(104);
  dlg.m_dwProceso = dwPid;
  std::vector<DWORD> direcciones(nFilas);
  for (std::size_t i = 0; i < nFilas; ++i) {
    direcciones[i] = ceros.dwBase + static_cast<DWORD>(4 * i);
    auto* p = new CDireccion(direcciones[i], '4', "fila", 0);
    p->SetValorCongelado(new BYTE[4]{1, 2, 3, 4});
    p->SetCongelado(TRUE);
    dlg.m_Validas.AddTail(p);
  }
  dlg.ActualizaValidas();
  dlg.EscribeCongeladas();
  const int nRondas = 7;
  const std::vector<double> t = Rondas({{nullptr, [&] { LecturaDesnuda(dwPid, direcciones); }},
                                        {nullptr, [&] { dlg.EscribeCongeladas(); }},
                                        {nullptr, [&] { dlg.RefrescaValores(); }}},
                                       nRondas);
  practica.Orden("unmap zeros");
  const std::vector<double> u = Rondas(
      {{nullptr, [&] { dlg.EscribeCongeladas(); }}, {nullptr, [&] { dlg.RefrescaValores(); }}},
      nRondas);
  practica.Orden("map zeros");
  std::printf("%zu frozen rows, their memory unmapped by the target:\n", nFilas);
  std::printf("  bare batched read of the rows while mapped: %.1f us\n", t[0] * 1e6);
  std::printf("  freeze tick, mapped: %.1f us; unmapped: %.1f us, ratio to the read %.2f\n",
              t[1] * 1e6, u[0] * 1e6, u[0] / t[0]);
  std::printf("  refresh tick, mapped: %.1f us; unmapped: %.1f us, ratio to the read %.2f\n",
              t[2] * 1e6, u[1] * 1e6, u[1] / t[0]);
}

// Deleting selected rows: every row, and every other row (the rest is rebuilt).
void MideBorrado(std::size_t nFilas) {
  for (int nPaso : {1, 2}) {
    CZelmorinDlg dlg;
    dlg.ParaTemporizador(103);
    dlg.ParaTemporizador(104);
    for (std::size_t i = 0; i < nFilas; ++i)
      dlg.m_Validas.AddTail(new CDireccion(0x00400000u + static_cast<DWORD>(4 * i), '4', "f", 0));
    dlg.ActualizaValidas();
    if (nPaso == 1) {
      dlg.m_ListaValidas->selectAll();
    } else {
      for (int i = 0; i < dlg.m_ListaValidas->topLevelItemCount(); i += nPaso)
        dlg.m_ListaValidas->topLevelItem(i)->setSelected(true);
    }
    const double t = Segundos([&] { dlg.OnBorrar(); });
    std::printf("delete %s of %zu rows (with the rebuild of the rest): %.3f s, %d rows left\n",
                nPaso == 1 ? "all" : "every other", nFilas, t, dlg.m_Validas.GetCount());
  }
}

// Rows that are chains of depth 2 ([[P]+8]+0, each with pointers of its own in the
// target): a refresh tick and a freeze tick resolve every chain (a batch per level) and
// read the values, next to the bare batched read of the 1,000 final values.
void MideCadenas(CPractica& practica, std::size_t nFilas) {
  const CPractica::Region& ceros = practica.GetRegion("zeros");
  const DWORD dwPid = practica.Pid();
  const DWORD dwPrimeros = ceros.dwBase, dwSegundos = ceros.dwBase + 0x10000,
              dwValores = ceros.dwBase + 0x40000;
  std::vector<DWORD> finales(nFilas);
  CZelmorinDlg dlg;
  dlg.ParaTemporizador(103);
  dlg.ParaTemporizador(104);
  dlg.m_dwProceso = dwPid;
  {
    auto proceso = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, dwPid);
    for (std::size_t i = 0; proceso && i < nFilas; ++i) {
      const std::uint64_t qwSegundo = dwSegundos + 16 * i;
      const std::uint64_t qwFinal = dwValores + 4 * i;
      finales[i] = static_cast<DWORD>(qwFinal);
      proceso->WriteProcessMemory(dwPrimeros + 8 * i, &qwSegundo, 8);
      proceso->WriteProcessMemory(qwSegundo + 8, &qwFinal, 8);
    }
  }
  for (std::size_t i = 0; i < nFilas; ++i) {
    auto* p = new CDireccion(0, '4', "cadena", 0);
    p->SetForma({{}, dwPrimeros + 8 * i, {8, 0}});
    dlg.m_Validas.AddTail(p);
  }
  dlg.ActualizaValidas();
  for (CDireccion* pDireccion : dlg.m_Validas) {
    auto* pValor = new BYTE[4];
    pDireccion->LeeValor(dwPid, pValor);
    pDireccion->SetValorCongelado(pValor);
    pDireccion->SetCongelado(TRUE);
  }
  const std::vector<double> t = Rondas(
      {
          {nullptr, [&] { LecturaDesnuda(dwPid, finales); }},
          {[&] { dlg.RefrescaValores(); }, [&] { dlg.RefrescaValores(); }},
          {[&] { dlg.EscribeCongeladas(); }, [&] { dlg.EscribeCongeladas(); }},
      },
      21);
  std::printf("%zu rows, each a chain of depth 2 (every row frozen):\n", nFilas);
  std::printf("  bare batched read of the final values: %.1f us\n", t[0] * 1e6);
  std::printf("  refresh tick (chains resolved, values read): %.1f us, ratio %.2f (goal <= 4)\n",
              t[1] * 1e6, t[1] / t[0]);
  std::printf("  freeze tick (chains resolved, values held): %.1f us, ratio %.2f (goal <= 4)\n",
              t[2] * 1e6, t[2] / t[0]);
}

}  // namespace

int main(int argc, char** argv) {
  CAppBench app(argc, argv);
  CPractica practica({"--zeros", "1"});
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char carga[128];
    if (std::fgets(carga, sizeof carga, f)) std::printf("load average at start: %s", carga);
    std::fclose(f);
  }
  Mide(practica, 1000);
  Mide(practica, 10000);
  MideSinMemoria(practica, 100000);
  MideBorrado(100000);
  MideCadenas(practica, 1000);
  return 0;
}
