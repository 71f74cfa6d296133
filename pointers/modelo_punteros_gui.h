#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "model/types.h"
#include "pointers/punteros.h"
#include "process/modulos.h"

// The results as a list: chain (the form as the table shows it), the address it reaches
// now, the value there in the chosen type, and the scans it survived. Virtual: rows are
// taken from the results a page at a time when the view asks for them, and resolved in the
// chosen process with one batch of reads per page; no item is ever made per chain.
class CModeloPunteros : public QAbstractTableModel {
  Q_OBJECT

 public:
  // A view's rows are counted in int: the list shows this many at most, the count all.
  static constexpr int kMaxFilas = 50'000'000;
  static constexpr int kFilasPagina = 64;

  CModeloPunteros(const CResultadosPunteros& resultados, std::function<DWORD()> fnProceso,
                  QObject* pPadre = nullptr);

  int rowCount(const QModelIndex& padre = {}) const override;
  int columnCount(const QModelIndex& padre = {}) const override;
  QVariant data(const QModelIndex& indice, int nRol) const override;
  QVariant headerData(int nSeccion, Qt::Orientation orientacion, int nRol) const override;

  // The results changed: every row is taken again. bVacio: show none meanwhile (the
  // results are being changed on another thread).
  void Reinicia(bool bVacio = false);
  // The target may have changed: where the chains land is read again for the rows shown.
  void Refresca();
  void SetTipo(char cTipo);
  char GetTipo() const { return m_cTipo; }

 private:
  struct Pagina {
    std::vector<CadenaPunteros> cadenas;
    std::vector<QString> formas;
    std::vector<ResolucionCadena> resoluciones;  // empty until resolved
  };
  const Pagina* PaginaDe(int nFila) const;

  const CResultadosPunteros& m_Resultados;
  std::function<DWORD()> m_fnProceso;
  char m_cTipo = '4';
  bool m_bVacio = false;
  mutable std::map<int, Pagina> m_Paginas;
  mutable bool m_bModulos = false;  // m_Modulos read for this refresh
  mutable std::vector<Modulo> m_Modulos;
};
