#include "files/tabla_ct.h"

ResultadoCt LeeTablaCt(const QByteArray&, CDirecciones&, std::uint32_t) {
  ResultadoCt r;
  r.m_eError = ErrorCt::NoEsTabla;
  return r;
}

ResultadoCt CargaTablaCt(const std::string&, CDirecciones&, std::uint32_t) {
  ResultadoCt r;
  r.m_eError = ErrorCt::Apertura;
  return r;
}

QByteArray EscribeTablaCt(const CDirecciones&) { return {}; }

const CDireccion* PrimeraQueNoCabeCt(const CDirecciones&, int& nIndice) {
  nIndice = 0;
  return nullptr;
}

ErrorCt GuardaTablaCt(const std::string&, const CDirecciones&, std::string& strError) {
  strError.clear();
  return ErrorCt::Escritura;
}

bool EsTablaCt(const std::string&) { return false; }
