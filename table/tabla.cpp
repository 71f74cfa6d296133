#include "table/tabla.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "model/texto.h"
#include "model/texto_bytes.h"
#include "model/valor.h"
#include "process/services.h"

std::string EtiquetaDeFila(const std::string& strDescripcion) {
  std::size_t nCaracteres = 0;
  for (std::size_t i = 0; i < strDescripcion.size(); ++i) {
    // A byte that does not continue a sequence starts a character.
    if ((static_cast<unsigned char>(strDescripcion[i]) & 0xC0) != 0x80) {
      if (nCaracteres == kMaxEtiqueta) return strDescripcion.substr(0, i);
      ++nCaracteres;
    }
  }
  return strDescripcion;
}

std::string TextoDeFila(const CDireccion& direccion) {
  if (const FormaDireccion* pForma = direccion.GetForma()) return TextoDeForma(*pForma);
  return TextoDireccion(direccion.GetDireccion());
}

int CompararValidas(const CDireccion* pA, const CDireccion* pB, int nColumna) {
  if (nColumna == 1) {
    // Rows that do not resolve go last.
    if (!pA->GetResuelta() || !pB->GetResuelta())
      return static_cast<int>(!pA->GetResuelta()) - static_cast<int>(!pB->GetResuelta());
    const QWORD a = pA->GetDireccion(), b = pB->GetDireccion();
    return a < b ? -1 : a > b ? 1 : 0;
  }
  if (nColumna == 0) {
    const std::string a = pA->GetDescripcion(), b = pB->GetDescripcion();
    // std::string compares its chars as unsigned bytes.
    const int n = a.compare(b);
    return n < 0 ? -1 : n > 0 ? 1 : 0;
  }
  return 0;
}

std::size_t PasoDeValores(const std::vector<CDireccion*>& registros) {
  std::size_t nPaso = kTamanoBuffer;
  for (const CDireccion* p : registros)
    if (EsTipoLargo(p->GetTipo()))
      nPaso = std::max(nPaso, (static_cast<std::size_t>(p->GetTamano()) + kTamanoBuffer - 1) /
                                  kTamanoBuffer * kTamanoBuffer);
  return nPaso;
}

LecturaValores LeeValores(DWORD dwProceso, const std::vector<CDireccion*>& registros,
                          std::vector<BYTE>& valores, std::vector<unsigned char>& leidos,
                          const std::function<void(CProceso&)>& antes) {
  LecturaValores r;
  r.nPaso = PasoDeValores(registros);
  const std::size_t nPaso = r.nPaso;
  valores.assign(registros.size() * nPaso, 0);
  leidos.assign(registros.size(), 0);
  if (dwProceso == 0) return r;
  if (registros.empty()) {
    r.bAbierto = true;
    return r;
  }
  auto proceso = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, dwProceso);
  if (!proceso) return r;
  r.bAbierto = true;
  static thread_local std::vector<SolicitudLectura> solicitudes;
  solicitudes.resize(registros.size());
  try {
    if (antes) antes(*proceso);
    for (std::size_t i = 0; i < registros.size(); ++i) {
      // A row that does not resolve reads nothing.
      const bool bResuelta = registros[i]->GetResuelta();
      solicitudes[i] = {registros[i]->GetDireccion(), &valores[i * nPaso],
                        bResuelta ? static_cast<std::size_t>(registros[i]->GetTamano()) : 0, false};
    }
    proceso->LeeVarios(solicitudes.data(), solicitudes.size());
  } catch (...) {
    return r;  // nothing read
  }
  proceso.reset();
  for (std::size_t i = 0; i < registros.size(); ++i) {
    if (!solicitudes[i].bOk || solicitudes[i].nBytes == 0) continue;
    leidos[i] = 1;
    if (registros[i]->GetInvertir() && !EsTipoLargo(registros[i]->GetTipo()))
      InvierteBytes(&valores[i * nPaso], registros[i]->GetTamano());
  }
  return r;
}

bool LeeTextosValores(DWORD dwProceso, const std::vector<CDireccion*>& registros,
                      std::vector<std::string>& textos) {
  std::vector<BYTE> valores;
  std::vector<unsigned char> leidos;
  const LecturaValores lectura = LeeValores(dwProceso, registros, valores, leidos);
  textos.assign(registros.size(), std::string());
  const std::size_t nPaso = lectura.nPaso;
  for (std::size_t i = 0; i < registros.size(); ++i) {
    if (!leidos[i]) continue;
    const char cTipo = registros[i]->GetTipo();
    textos[i] = EsTipoLargo(cTipo)
                    ? FormateaLargo(&valores[i * nPaso],
                                    static_cast<std::size_t>(registros[i]->GetTamano()), cTipo)
                    : FormateaValor(&valores[i * nPaso], cTipo);
  }
  return lectura.bAbierto;
}

namespace {

// Whether a frozen row is written now: its bytes in the target differ from the held ones
// (bIgual says they do not) and, for a row not typed as an absolute address, the target
// itself may write there. A row found unwritable is looked at again while it stays so, even
// when its bytes are held; the row keeps what was found.
bool SeEscribeCongelada(CProceso& proceso, CDireccion& direccion, QWORD qwDireccion,
                        std::size_t nBytes, bool bIgual) {
  if (direccion.GetCongeladaGuardada() && (!bIgual || direccion.GetNoEscribible())) {
    const bool bPuede = EscribiblePorElObjetivo(proceso, qwDireccion, nBytes);
    direccion.SetNoEscribible(!bPuede);
    if (!bPuede) return false;
  }
  return !bIgual;
}

}  // namespace

int EscribeCongeladasLote(DWORD dwProceso, const CDirecciones& lista, CResolutor* pResolutor) {
  if (dwProceso == 0) return 0;
  // The held values in the order the target keeps them.
  struct Congelada {
    CDireccion* pDireccion;
    QWORD dwDireccion;
    int nTamano;
    BYTE deseado[kTamanoBuffer];
    BYTE actual[kTamanoBuffer];
  };
  // Kept from tick to tick: a tick allocates nothing once they have grown.
  static thread_local std::vector<Congelada> congeladas;
  static thread_local std::vector<SolicitudLectura> solicitudes;
  static thread_local std::vector<SolicitudEscritura> escrituras;
  static thread_local std::vector<bool> guardadas;  // per write: the target may write there
  static thread_local std::vector<CDireccion*> pendientes;
  static thread_local std::vector<EstadoForma> estados;
  // Text and bytes rows, longer than a slot: held apart, checked and written one by one.
  static thread_local std::vector<CDireccion*> largas;
  largas.clear();
  congeladas.clear();
  escrituras.clear();
  guardadas.clear();
  pendientes.clear();
  const auto Anade = [](CDireccion* pDireccion) {
    if (EsTipoLargo(pDireccion->GetTipo())) {
      largas.push_back(pDireccion);
      return;
    }
    const int nTamano = pDireccion->GetTamano();
    Congelada& c = congeladas.emplace_back();
    c.pDireccion = pDireccion;
    c.dwDireccion = pDireccion->GetDireccion();
    c.nTamano = nTamano;
    std::memcpy(c.deseado, pDireccion->GetValorCongelado(), nTamano);
    if (pDireccion->GetInvertir()) InvierteBytes(c.deseado, nTamano);
  };
  for (CDireccion* pDireccion : lista) {
    const int nTamano = pDireccion->GetTamano();
    if (!pDireccion->GetCongelado() || pDireccion->GetValorCongelado() == nullptr || nTamano <= 0)
      continue;
    // Chains are resolved first: the value at the end of the chain is held, never a pointer.
    if (pResolutor != nullptr && CResolutor::PideResolver(*pDireccion)) {
      pendientes.push_back(pDireccion);
      continue;
    }
    // A row that does not resolve is never written.
    if (!pDireccion->GetResuelta()) continue;
    Anade(pDireccion);
  }
  if (congeladas.empty() && pendientes.empty() && largas.empty()) return 0;
  auto proceso = Servicios().OpenProcess(PROCESS_ALL_ACCESS, FALSE, dwProceso);
  if (!proceso) return 0;
  int nEscritas = 0;
  try {
    if (!pendientes.empty()) {
      pResolutor->Resuelve(*proceso, dwProceso, pendientes, estados);
      for (CDireccion* pDireccion : pendientes)
        if (pDireccion->GetResuelta()) Anade(pDireccion);
    }
    solicitudes.resize(congeladas.size());
    for (std::size_t i = 0; i < congeladas.size(); ++i) {
      solicitudes[i] = {congeladas[i].dwDireccion, congeladas[i].actual,
                        static_cast<std::size_t>(congeladas[i].nTamano), false};
    }
    proceso->LeeVarios(solicitudes.data(), solicitudes.size());
    // Every changed value in one batch; unreadable bytes are written all the same: the page
    // may be write-only to us.
    for (std::size_t i = 0; i < congeladas.size(); ++i) {
      const Congelada& c = congeladas[i];
      const bool bIgual = solicitudes[i].bOk && std::memcmp(c.actual, c.deseado, c.nTamano) == 0;
      const auto n = static_cast<std::size_t>(c.nTamano);
      if (!SeEscribeCongelada(*proceso, *c.pDireccion, c.dwDireccion, n, bIgual)) continue;
      escrituras.push_back({c.dwDireccion, c.deseado, n, false});
      guardadas.push_back(c.pDireccion->GetCongeladaGuardada());
    }
    if (!escrituras.empty()) proceso->EscribeVarios(escrituras.data(), escrituras.size());
    // What the batch could not write is tried once more with the page made writable, for
    // rows typed as absolute addresses only.
    for (std::size_t i = 0; i < escrituras.size(); ++i) {
      const SolicitudEscritura& e = escrituras[i];
      if (e.bOk) {
        ++nEscritas;
        continue;
      }
      if (!guardadas[i] && EscribeConPaginaEscribible(*proceso, e.dwDireccion, e.pOrigen, e.nBytes))
        ++nEscritas;
    }
    BYTE actual[kMaxLargo];
    for (CDireccion* pDireccion : largas) {
      const auto n = static_cast<std::size_t>(pDireccion->GetTamano());
      const QWORD qwDireccion = pDireccion->GetDireccion();
      const BYTE* pDeseado = pDireccion->GetValorCongelado();
      const bool bIgual = proceso->ReadProcessMemory(qwDireccion, actual, n) &&
                          std::memcmp(actual, pDeseado, n) == 0;
      if (!SeEscribeCongelada(*proceso, *pDireccion, qwDireccion, n, bIgual)) continue;
      if (pDireccion->GetCongeladaGuardada()
              ? proceso->WriteProcessMemory(qwDireccion, pDeseado, n)
              : EscribeConPaginaEscribible(*proceso, qwDireccion, pDeseado, n))
        ++nEscritas;
    }
  } catch (...) {
  }
  return nEscritas;
}

namespace {

struct Escaneo {
  bool bNegativo = false;
  bool bDigitos = false;
  bool bDesborde = false;  // more than 64 bits of magnitude
  std::uint64_t qwMagnitud = 0;
};

// A digit's value in base 10 or 16, or -1.
int Digito(char c, int nRaiz) {
  const int n = ValorHex(c);
  return n < nRaiz ? n : -1;
}

Escaneo Escanea(const std::string& strTexto, int nRaiz) {
  Escaneo e;
  std::size_t i = 0;
  while (i < strTexto.size() && EsBlanco(strTexto[i])) ++i;
  if (i < strTexto.size() && (strTexto[i] == '+' || strTexto[i] == '-'))
    e.bNegativo = strTexto[i++] == '-';
  if (nRaiz == 16 && i + 2 < strTexto.size() && strTexto[i] == '0' &&
      (strTexto[i + 1] == 'x' || strTexto[i + 1] == 'X') && Digito(strTexto[i + 2], 16) >= 0)
    i += 2;
  for (; i < strTexto.size(); ++i) {
    const int n = Digito(strTexto[i], nRaiz);
    if (n < 0) break;
    e.bDigitos = true;
    if (e.qwMagnitud > (UINT64_MAX - static_cast<std::uint64_t>(n)) / nRaiz) e.bDesborde = true;
    e.qwMagnitud = e.qwMagnitud * nRaiz + static_cast<std::uint64_t>(n);
  }
  return e;
}

}  // namespace

Lectura LeeNumero32(const std::string& strTexto, int nBase, std::uint32_t& dwNumero) {
  if (nBase != 0 && nBase != 1) return Lectura::SinNumero;
  const Escaneo e = Escanea(strTexto, nBase == 0 ? 10 : 16);
  if (!e.bDigitos) return Lectura::SinNumero;
  const std::uint64_t qwTope = nBase == 0 && e.bNegativo ? 0x80000000ull : 0xFFFFFFFFull;
  if (e.bDesborde || e.qwMagnitud > qwTope) return Lectura::FueraDeRango;
  const auto dw = static_cast<std::uint32_t>(e.qwMagnitud);
  dwNumero = e.bNegativo ? 0u - dw : dw;
  return Lectura::Correcta;
}

Lectura LeeDesplazamiento(const std::string& strTexto, int nBase, std::int32_t& nOffset) {
  if (nBase != 0 && nBase != 1) return Lectura::SinNumero;
  const Escaneo e = Escanea(strTexto, nBase == 0 ? 10 : 16);
  if (!e.bDigitos) return Lectura::SinNumero;
  std::uint64_t qwTope = 0xFFFFFFFFull;
  if (nBase == 0) qwTope = e.bNegativo ? 0x80000000ull : 0x7FFFFFFFull;
  if (e.bDesborde || e.qwMagnitud > qwTope) return Lectura::FueraDeRango;
  const auto dw = static_cast<std::uint32_t>(e.qwMagnitud);
  nOffset = static_cast<std::int32_t>(e.bNegativo ? 0u - dw : dw);
  return Lectura::Correcta;
}

bool DesplazamientoCabe(DWORD dwDireccion, std::int32_t nOffset) {
  const std::int64_t qwNueva = static_cast<std::int64_t>(dwDireccion) + nOffset;
  return qwNueva >= 0 && qwNueva <= 0xFFFFFFFFll;
}
