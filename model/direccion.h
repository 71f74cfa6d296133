#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "model/forma_direccion.h"
#include "model/types.h"

// One address of the target process: where a value lies, its type and byte order,
// the user's description and, when frozen, the held value (owned by the record).
// Text is UTF-8; conversion to the file's code page happens in the file format.
class CDireccion {
 public:
  CDireccion();
  CDireccion(QWORD dwDireccion, char cTipo, std::string strDescripcion, BOOL bInvertir);
  explicit CDireccion(const CDireccion& otra);  // copies address, type and flag only
  CDireccion& operator=(const CDireccion&) = delete;
  ~CDireccion();

  std::string GetDescripcion() const { return m_strDescripcion; }
  void SetDescripcion(const std::string& str) { m_strDescripcion = str; }
  QWORD GetDireccion() const { return m_dwDireccion; }
  char GetTipo() const { return m_cTipo; }
  // The value's size: the type's, or for a text or bytes row its own length.
  int GetTamano() const;
  // A text or bytes row's length, 1 to 256 bytes (model/texto_bytes.h).
  void SetLargo(int nLargo) { m_nLargo = nLargo; }
  BOOL GetInvertir() const { return m_bInvertir; }
  void SetInvertir(BOOL b) { m_bInvertir = b; }
  BOOL GetCongelado() const { return m_bCongelado; }
  void SetCongelado(BOOL b) { m_bCongelado = b; }
  BYTE* GetValorCongelado() const { return m_pValorCongelado; }
  // Takes ownership of a buffer allocated with new BYTE[]; the previous one is not freed.
  void SetValorCongelado(BYTE* p) { m_pValorCongelado = p; }
  // Moves the address: a row below 4 GiB within 32 bits (wrapping there), a wider one in
  // 64 bits; a module-relative row moves its offset, a chain its last offset.
  void Desplaza(std::int64_t nOffset);

  // The form that names the address (module-relative or a chain); null for an absolute
  // row, whose address is just GetDireccion(). A row with a form holds in GetDireccion()
  // the address it last resolved to, valid while GetResuelta() is true.
  const FormaDireccion* GetForma() const { return m_pForma.get(); }
  // An absolute form makes the row absolute at that address.
  void SetForma(const FormaDireccion& forma);
  bool GetResuelta() const { return m_bResuelta; }
  void SetResuelta(QWORD qwDireccion) {
    m_dwDireccion = qwDireccion;
    m_bResuelta = true;
  }
  void SetNoResuelta() { m_bResuelta = m_pForma == nullptr; }
  // Size of the row's module when the row was made or saved; 0 when unknown or no module.
  QWORD GetTamanoModulo() const { return m_qwTamanoModulo; }
  void SetTamanoModulo(QWORD q) { m_qwTamanoModulo = q; }

  // Whether writes stay within memory the target itself may write: every write of a row
  // with a form, and the freeze of a row taken from the found list. Rows typed as absolute
  // addresses write wherever the target has memory.
  bool GetEscrituraGuardada() const { return m_pForma != nullptr; }
  bool GetCongeladaGuardada() const { return m_pForma != nullptr || m_bHallada; }
  void SetHallada(bool b) { m_bHallada = b; }
  // The last write found that the target cannot write at the row's address (not kept in
  // files).
  bool GetNoEscribible() const { return m_bNoEscribible; }
  void SetNoEscribible(bool b) { m_bNoEscribible = b; }

  // Operations on the target process (defined in process/).
  BOOL LeeValor(DWORD dwProceso, BYTE* pDestino);
  BOOL EscribeValor(DWORD dwProceso, const BYTE* pOrigen);
  BOOL EscribeValorCongelado(DWORD dwProceso);
  std::string GetValorTexto(DWORD dwProceso);
  BOOL SetValorTexto(DWORD dwProceso, const std::string& strTexto, int nBase);
  // Whether the target itself may write every byte of the value now; false when the row
  // does not resolve or the process cannot be opened.
  bool EscribiblePorElObjetivo(DWORD dwProceso);

 private:
  friend class CArchivoZm;  // file reader fills the fields

  BYTE m_Auxiliar[16] = {};
  BOOL m_bInvertir = 0;
  char m_cTipo = '1';
  QWORD m_dwDireccion = 0;  // 64-bit, whatever the target
  BYTE* m_pValorCongelado = nullptr;
  std::string m_strDescripcion;
  BOOL m_bCongelado = 0;
  std::unique_ptr<FormaDireccion> m_pForma;
  bool m_bResuelta = true;
  QWORD m_qwTamanoModulo = 0;
  int m_nLargo = 0;  // text or bytes rows
  bool m_bHallada = false;
  bool m_bNoEscribible = false;
};

// Ordered list that owns its records: a record is appended to exactly one list and
// destroyed by it. Records never move in memory while they live (rows point at them).
class CDirecciones {
 public:
  using const_iterator = std::list<CDireccion*>::const_iterator;

  CDirecciones() = default;
  CDirecciones(const CDirecciones&) = delete;
  CDirecciones& operator=(const CDirecciones&) = delete;
  ~CDirecciones();

  void AddTail(CDireccion* pDireccion);  // takes ownership
  // Takes ownership and puts the record at position nPosicion (0 = the head; past the end:
  // the tail).
  void Inserta(std::size_t nPosicion, CDireccion* pDireccion);
  int GetCount() const { return static_cast<int>(m_Lista.size()); }
  bool IsEmpty() const { return m_Lista.empty(); }
  const_iterator begin() const { return m_Lista.begin(); }
  const_iterator end() const { return m_Lista.end(); }
  CDireccion* GetHead() const { return m_Lista.empty() ? nullptr : m_Lista.front(); }

  CDireccion* Busca(QWORD dwDireccion) const;  // first record with that address, or null
  // The first record that names the place a new row would: one whose form equals pForma
  // (when given), or one resolved to qwDireccion (when bResuelta; absolute rows always
  // are). A row that has not resolved holds no address to match. Null when none.
  CDireccion* BuscaMisma(const FormaDireccion* pForma, bool bResuelta, QWORD qwDireccion) const;
  void Borra(CDireccion* pDireccion);  // destroys and unlinks
  // Destroys and unlinks every record named that is in this list, in one walk of the list;
  // the others keep their order. A record named twice goes once; others are left alone.
  void BorraVarias(const std::vector<CDireccion*>& registros);
  void BorraTodas();  // destroys every record
  // Hands every record over to the tail of another list without destroying any.
  void TraspasaA(CDirecciones& destino);
  // Hands the records from position nDesde (0 = the head) to the tail over to the tail of
  // another list, in their order, without destroying any.
  void TraspasaColaA(int nDesde, CDirecciones& destino);

 private:
  std::list<CDireccion*> m_Lista;
};
