/*
 * Writes a list of CDireccion records in the tagged layout of an MFC archive and reads it back. A
 * save goes from GuardaFichero through PrimeraQueNoCabe and Escribe to ReemplazaArchivo; a load
 * goes from CargaFichero or Lee through LeeDe to LeeRegistros. Two optional blocks may follow the
 * plain records: an extension with what a record has no room for, then the text and bytes rows.
 * Reading appends to the destination, and records completed before an error stay there, so a
 * result may carry both an error and a count of records.
 */
#include "model/archivo_zm.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "model/archivo_seguro.h"
#include "model/bytes_zm.h"
#include "model/extension_tipos.h"
#include "model/extension_zm.h"
#include "model/texto.h"
#include "model/texto_bytes.h"
#include "model/valor.h"

namespace {

// Bit 15 marks a class tag and the low bits number the entry it refers to. The class description
// of the first record is entry 1, so later records name it as 8001.
constexpr WORD kEtiquetaNuevaClase = 0xFFFF;
constexpr WORD kEtiquetaClase = 0x8001;
constexpr WORD kEtiquetaNula = 0x0000;
constexpr WORD kEtiquetaLarga = 0x7FFF;
constexpr char kNombreClase[] = "CDireccion";
// The name is stored without its NUL, as 10 bytes.
constexpr std::size_t kLargoNombre = sizeof kNombreClase - 1;

// Unicode code points of the bytes 80..9F of Windows-1252; the undefined ones map to the
// C1 control with the same number.
constexpr char32_t kAnsi80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 80..9F a byte equals its code point; the rest is looked up: U+20AC is entry 0 and gives
// 80, U+0153 is entry 28 and gives 9C. A character the code page lacks becomes '?' and is lost.
char AnsiDeCodigo(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kAnsi80[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

void AnadeUtf8(std::string& str, char32_t c) {
  CodificaUtf8(c, [&str](unsigned char b) { str += static_cast<char>(b); });
}

std::string Hex4(WORD w) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(w));
  return buf;
}

std::string Hex2(BYTE b) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(b));
  return buf;
}

// The order matters: FFFF has bit 15 set too, so it must be recognised before the test for another
// class. For example 8003 is another class and 0002 an earlier object.
std::string DescribeEtiqueta(WORD w) {
  if (w == kEtiquetaNula) return "a null tag";
  if (w == kEtiquetaLarga) return "the long tag form (7FFF hex)";
  if (w == kEtiquetaNuevaClase) return "a second class description";
  if (w & 0x8000) return "the tag of another class (" + Hex4(w) + " hex)";
  return "the tag of an earlier object (" + Hex4(w) + " hex)";
}

// A class name fit for a message: printable ASCII, others as '?', cut when long.
std::string NombreLegible(const BYTE* p, std::size_t n) {
  std::string str;
  for (std::size_t i = 0; i < n && i < 40; ++i)
    str += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
  if (n > 40) str += "...";
  return str;
}

}  // namespace

std::string CArchivoZm::AnsiDeUtf8(const std::string& strUtf8) {
  std::string str;
  str.reserve(strUtf8.size());
  for (std::size_t i = 0; i < strUtf8.size();) {
    char32_t c = 0;
    std::size_t n = DecodificaUtf8(strUtf8, i, c);
    // An undecodable byte costs one '?' and one step, so the loop moves on and can pick up again
    // at the next character.
    if (n == 0) {
      str += '?';
      ++i;
    } else {
      str += AnsiDeCodigo(c);
      i += n;
    }
  }
  return str;
}

std::string CArchivoZm::Utf8DeAnsi(const std::string& strAnsi) {
  std::string str;
  str.reserve(strAnsi.size());
  for (char ch : strAnsi) {
    auto b = static_cast<unsigned char>(ch);
    // Every byte has a code point, so nothing is lost here. The undefined bytes, such as 81,
    // become C1 controls that AnsiDeCodigo turns back into the same byte.
    AnadeUtf8(str, b >= 0x80 && b < 0xA0 ? kAnsi80[b - 0x80] : b);
  }
  return str;
}

std::vector<BYTE> CArchivoZm::Escribe(const CDirecciones& lista) {
  std::vector<BYTE> v;
  // Text and bytes rows go in a block of their own (extension_tipos.h).
  const auto nCuenta = static_cast<DWORD>(std::count_if(
      lista.begin(), lista.end(), [](const CDireccion* p) { return !EsTipoLargo(p->GetTipo()); }));
  // FFFF in the WORD announces a DWORD count, so 65534 is the largest short count; 65535 is
  // already written in the long form.
  if (nCuenta < 0xFFFF) {
    AnadeWord(v, static_cast<WORD>(nCuenta));
  } else {
    AnadeWord(v, 0xFFFF);
    AnadeDword(v, nCuenta);
  }
  bool bPrimero = true;
  for (const CDireccion* p : lista) {
    // Must be the same test as in the count above, or the header would announce a different number
    // of records than follow.
    if (EsTipoLargo(p->GetTipo())) continue;
    if (bPrimero) {
      // The first record written describes the class and the others refer back to it. A list
      // without plain rows has no description at all, just a count of 0.
      AnadeWord(v, kEtiquetaNuevaClase);
      AnadeWord(v, 0);  // schema
      AnadeWord(v, static_cast<WORD>(kLargoNombre));
      v.insert(v.end(), kNombreClase, kNombreClase + kLargoNombre);
      bPrimero = false;
    } else {
      AnadeWord(v, kEtiquetaClase);
    }
    // An address above 4 GiB lives in the extension, and so does a form, whose address
    // moves from run to run; 0 here reads as no address to readers that stop here.
    AnadeDword(v, EsAncha(*p) || p->GetForma() ? 0 : static_cast<DWORD>(p->m_dwDireccion));
    v.push_back(static_cast<BYTE>(p->m_cTipo));

    const std::string strAnsi = AnsiDeUtf8(p->m_strDescripcion);
    const std::size_t nLargo = strAnsi.size();
    // The length counts ANSI bytes, not those of the UTF-8 text. Up to 254 it takes one byte; 300
    // is written as FF and a WORD. FFFE is kept out of the WORD form because MFC archives use it
    // to mark a Unicode string, so 65534 already takes FF, FFFF and a DWORD.
    if (nLargo < 0xFF) {
      v.push_back(static_cast<BYTE>(nLargo));
    } else if (nLargo < 0xFFFE) {
      v.push_back(0xFF);
      AnadeWord(v, static_cast<WORD>(nLargo));
    } else {
      v.push_back(0xFF);
      AnadeWord(v, 0xFFFF);
      AnadeDword(v, static_cast<DWORD>(nLargo));
    }
    v.insert(v.end(), strAnsi.begin(), strAnsi.end());

    // The value follows only when this flag is not 0, and its size is not stored: the reader works
    // it out from the type code written earlier.
    AnadeDword(v, static_cast<DWORD>(p->m_bCongelado));
    if (p->m_bCongelado) {
      const int nTamano = p->GetTamano();
      // A frozen record always holds its value; zeros keep the file readable if not.
      if (p->m_pValorCongelado)
        v.insert(v.end(), p->m_pValorCongelado, p->m_pValorCongelado + nTamano);
      else
        v.insert(v.end(), static_cast<std::size_t>(nTamano), 0);
    }
  }
  std::vector<BYTE> extension = EscribeExtension(lista);
  const std::vector<BYTE> tipos = EscribeExtensionTipos(lista);
  // LeeRegistros looks for the text and bytes block only after an extension it could read, so an
  // extension without entries is put in when there is none.
  if (!tipos.empty() && extension.empty()) extension = ExtensionSinEntradas();
  v.insert(v.end(), extension.begin(), extension.end());
  v.insert(v.end(), tipos.begin(), tipos.end());
  return v;
}

ResultadoLectura CArchivoZm::LeeRegistros(LectorZm& lector, CDirecciones& destino,
                                          std::uint32_t nMaximo) {
  ResultadoLectura r;
  // Notes how far the reader got. The count of records already in r is left as it is, since those
  // records stay in the list.
  const auto Falla = [&](ErrorZm e, const std::string& str) {
    r.m_eError = e;
    r.m_strMensaje = str;
    r.m_nBytes = lector.Posicion();
    return r;
  };

  WORD w = 0;
  DWORD nCuenta = 0;
  if (!lector.Word(w))
    return Falla(ErrorZm::Truncado, "The file is damaged: it ends before the record count.");
  nCuenta = w;
  if (w == 0xFFFF && !lector.Dword(nCuenta))
    return Falla(ErrorZm::Truncado, "The file is damaged: it ends inside the record count.");
  r.m_nCuenta = nCuenta;
  // Checked before the first record, so a file with too many leaves the destination untouched. The
  // text and bytes rows are not part of this count.
  if (nCuenta > nMaximo)
    return Falla(ErrorZm::Demasiados, "The file holds " + std::to_string(nCuenta) +
                                          " records, more than the " + std::to_string(nMaximo) +
                                          " that can be taken.");

  // Taken before anything is appended, because the destination may already hold rows;
  // LeeExtensionTipos needs it once the list has grown.
  const std::size_t nBase = static_cast<std::size_t>(destino.GetCount());
  // Records are appended one by one as they complete; the count never sizes anything.
  std::vector<CDireccion*> registros;
  for (DWORD i = 0; i < nCuenta; ++i) {
    const std::string strRegistro = "record " + std::to_string(i + 1);
    const std::string strDentro = "The file is damaged: it ends inside " + strRegistro + ".";
    // Ending exactly between two records gets its own message, unlike ending inside one.
    if (lector.Quedan() == 0)
      return Falla(ErrorZm::Truncado, "The file is damaged: it ends before " + strRegistro +
                                          " of " + std::to_string(nCuenta) + ".");
    if (!lector.Word(w)) return Falla(ErrorZm::Truncado, strDentro);
    if (i == 0) {
      if (w != kEtiquetaNuevaClase)
        return Falla(ErrorZm::Etiqueta, "The file is damaged: " + strRegistro + " begins with " +
                                            DescribeEtiqueta(w) +
                                            " instead of the class description.");
      WORD nEsquema = 0, nLargo = 0;
      if (!lector.Word(nEsquema) || !lector.Word(nLargo))
        return Falla(ErrorZm::Truncado, strDentro);
      const BYTE* pNombre = lector.Bytes(nLargo);
      if (!pNombre) return Falla(ErrorZm::Truncado, strDentro);
      // The length is compared first, so memcmp never runs past the name that was read. The class
      // comes before the schema because a schema number means nothing for an unknown class.
      if (nLargo != kLargoNombre || std::memcmp(pNombre, kNombreClase, kLargoNombre) != 0)
        return Falla(ErrorZm::Clase, "The file holds records of the unknown class \"" +
                                         NombreLegible(pNombre, nLargo) +
                                         "\"; only CDireccion records can be read.");
      if (nEsquema != 0)
        return Falla(ErrorZm::Esquema, "The file holds CDireccion records of schema " +
                                           std::to_string(nEsquema) +
                                           "; only schema 0 can be read.");
    } else if (w != kEtiquetaClase) {
      return Falla(ErrorZm::Etiqueta, "The file is damaged: " + strRegistro + " begins with " +
                                          DescribeEtiqueta(w) +
                                          " instead of the class tag 8001 hex.");
    }

    // Held by the unique_ptr until it is complete: any return before AddTail frees the half-read
    // record and leaves the list as it was.
    auto pRegistro = std::make_unique<CDireccion>();
    BYTE cTipo = 0;
    DWORD dwDireccion = 0;
    if (!lector.Dword(dwDireccion) || !lector.Byte(cTipo))
      return Falla(ErrorZm::Truncado, strDentro);
    // A 0 here may mean that the address is in the extension; AplicaExtension settles that after
    // the last record.
    pRegistro->m_dwDireccion = dwDireccion;
    pRegistro->m_cTipo = static_cast<char>(cTipo);
    // Without a size for the type, the end of a frozen value, and with it the start of the next
    // record, could not be found.
    if (pRegistro->GetTamano() == 0) {
      r.m_cTipo = cTipo;
      return Falla(ErrorZm::Tipo, "The file is damaged: " + strRegistro +
                                      " has the unknown type code " + Hex2(cTipo) + " hex.");
    }

    BYTE nCorto = 0;
    if (!lector.Byte(nCorto)) return Falla(ErrorZm::Truncado, strDentro);
    DWORD nLargo = nCorto;
    // The reverse of the three length forms in Escribe: FF passes on to the WORD, and FFFF there
    // passes on to the DWORD.
    if (nCorto == 0xFF) {
      WORD nMedio = 0;
      if (!lector.Word(nMedio)) return Falla(ErrorZm::Truncado, strDentro);
      nLargo = nMedio;
      if (nMedio == 0xFFFF && !lector.Dword(nLargo)) return Falla(ErrorZm::Truncado, strDentro);
    }
    // A description past the bound is cut; the rest is passed over unread.
    const std::size_t nGuarda = std::min<std::size_t>(nLargo, kMaxDescripcionZm);
    // The whole length is checked, not just the part to keep, so a length running past the end of
    // the file counts as truncation even when the kept part would fit.
    if (lector.Quedan() < nLargo) return Falla(ErrorZm::Truncado, strDentro);
    const BYTE* pTexto = lector.Bytes(nGuarda);
    if (!pTexto) return Falla(ErrorZm::Truncado, strDentro);
    pRegistro->m_strDescripcion =
        Utf8DeAnsi(std::string(reinterpret_cast<const char*>(pTexto), nGuarda));
    // The remainder must be skipped, or the frozen flag would be read from the middle of the text.
    if (nGuarda < nLargo) {
      if (!lector.Salta(nLargo - nGuarda)) return Falla(ErrorZm::Truncado, strDentro);
      ++r.m_nCortadas;
    }

    DWORD nCongelado = 0;
    if (!lector.Dword(nCongelado)) return Falla(ErrorZm::Truncado, strDentro);
    pRegistro->m_bCongelado = static_cast<BOOL>(nCongelado);
    if (nCongelado != 0) {
      const auto nTamano = static_cast<std::size_t>(pRegistro->GetTamano());
      if (nTamano > 0) {
        const BYTE* pValor = lector.Bytes(nTamano);
        if (!pValor) return Falla(ErrorZm::Truncado, strDentro);
        pRegistro->m_pValorCongelado = new BYTE[nTamano];
        std::memcpy(pRegistro->m_pValorCongelado, pValor, nTamano);
      }
    }
    // The record is released only after the list has it: if AddTail throws, the unique_ptr frees
    // it; if push_back throws, it is already in the list, where LeeDe counts it.
    destino.AddTail(pRegistro.get());
    registros.push_back(pRegistro.release());
    ++r.m_nRegistros;
  }
  // Looking for an extension may move the reader, so the end of the records is kept for the case
  // that none follows.
  const std::size_t nFinRegistros = lector.Posicion();
  const FinExtension eExtension = AplicaExtension(lector, registros, destino, r);
  // Records that AplicaExtension took out of the list were counted when read and are taken off
  // again.
  r.m_nRegistros -= static_cast<int>(r.m_Perdidos.size());
  if (eExtension == FinExtension::Danada)
    return Falla(ErrorZm::Extension,
                 "The file's extension is damaged: the records were read, but those whose "
                 "address above 4 GiB or form it held were left out, and reversed byte order "
                 "was lost.");
  r.m_nBytes = eExtension == FinExtension::Leida ? lector.Posicion() : nFinRegistros;
  if (eExtension == FinExtension::Leida) {
    const std::size_t nFinExtension = lector.Posicion();
    const int nAntes = destino.GetCount();
    const FinTipos eTipos = LeeExtensionTipos(lector, destino, nBase);
    if (eTipos == FinTipos::Danada)
      return Falla(ErrorZm::Extension,
                   "The file's text and bytes rows are damaged: the other records were read, "
                   "those rows were not.");
    // The rows were appended straight to the destination, so its growth tells how many there were.
    r.m_nRegistros += destino.GetCount() - nAntes;
    r.m_nBytes = eTipos == FinTipos::Leida ? lector.Posicion() : nFinExtension;
  }
  return r;
}

// Merges the extension into the records just read. An entry names its record by position in this
// file, so the lookup goes through registros and not through destino, which may begin with older
// rows. Records left without a usable address are gathered first and removed together at the end,
// so that no position shifts meanwhile.
FinExtension CArchivoZm::AplicaExtension(LectorZm& lector,
                                         const std::vector<CDireccion*>& registros,
                                         CDirecciones& destino, ResultadoLectura& r) {
  std::vector<EntradaExtension> entradas;
  const FinExtension eFin = LeeExtension(lector, registros.size(), entradas);
  if (eFin == FinExtension::Ninguna) return eFin;
  std::vector<CDireccion*> perdidos;
  const auto Pierde = [&](std::size_t i, const std::string& strForma) {
    perdidos.push_back(registros[i]);
    // Numbered from 1, as in the messages. The description is copied because the record is about
    // to leave the list.
    r.m_Perdidos.push_back(
        {static_cast<std::uint32_t>(i + 1), registros[i]->m_strDescripcion, strForma});
  };
  if (eFin == FinExtension::Danada) {
    // Its entries cannot be trusted; a record without an address of its own had one there.
    for (std::size_t i = 0; i < registros.size(); ++i)
      if (registros[i]->m_dwDireccion == 0) Pierde(i, {});
  } else {
    for (const EntradaExtension& e : entradas) {
      if (e.bIlegible) {
        Pierde(e.nIndice, e.strForma);
        continue;
      }
      CDireccion* p = registros[e.nIndice];
      // Address, flags and form are optional in an entry; what is absent leaves the record's own
      // value alone.
      if (e.qwDireccion) p->m_dwDireccion = *e.qwDireccion;
      if (e.dwBanderas) p->m_bInvertir = (*e.dwBanderas & kBanderaInvertir) ? 1 : 0;
      if (e.forma) p->SetForma(*e.forma);
      p->m_qwTamanoModulo = e.qwTamanoModulo;
    }
  }
  destino.BorraVarias(perdidos);
  return eFin;
}

// nIndice counts from 0 and means something only along with a non-null result; when every row fits
// it ends as the length of the list.
const CDireccion* CArchivoZm::PrimeraQueNoCabe(const CDirecciones& lista, int& nIndice) {
  nIndice = 0;
  for (const CDireccion* p : lista) {
    if (!CabeEnExtension(*p)) return p;
    ++nIndice;
  }
  return nullptr;
}

// Running out of memory becomes an ordinary result. The count kept inside LeeRegistros is gone
// with the exception, so the growth of the list stands in for it.
ResultadoLectura CArchivoZm::LeeDe(LectorZm& lector, CDirecciones& destino, std::uint32_t nMaximo) {
  const int nAntes = destino.GetCount();
  try {
    return LeeRegistros(lector, destino, nMaximo);
  } catch (const std::bad_alloc&) {
    ResultadoLectura r;
    r.m_eError = ErrorZm::Memoria;
    r.m_strMensaje = "There is not enough memory to read the file.";
    r.m_nRegistros = destino.GetCount() - nAntes;
    r.m_nBytes = lector.Posicion();
    return r;
  }
}

ResultadoLectura CArchivoZm::Lee(const BYTE* pDatos, std::size_t nDatos, CDirecciones& destino,
                                 std::uint32_t nMaximo) {
  LectorZm lector(pDatos, nDatos);
  return LeeDe(lector, destino, nMaximo);
}

ErrorZm CArchivoZm::GuardaFichero(const std::string& strRuta, const CDirecciones& lista,
                                  std::string& strError) {
  std::vector<BYTE> datos;
  std::string strMotivo;
  FinReemplazo eFin = FinReemplazo::Fallido;
  int nIndice = 0;
  // Checked before any byte is produced, so a row that would not read back stops the save while
  // the old file is still whole.
  if (const CDireccion* p = PrimeraQueNoCabe(lista, nIndice)) {
    strError = "Row " + std::to_string(nIndice + 1) + " (\"" + p->m_strDescripcion +
               "\") cannot be written: its address form would not read back. Nothing was "
               "written.";
    return ErrorZm::Fila;
  }
  try {
    datos = Escribe(lista);
    eFin = ReemplazaArchivo(strRuta, datos.data(), datos.size(), strMotivo);
  } catch (const std::bad_alloc&) {
    strError = "Error writing file " + strRuta + "\nThere is not enough memory.";
    return ErrorZm::Escritura;
  }
  switch (DescribeReemplazo(eFin, strRuta, strMotivo, strError)) {
    case FalloGuardado::Ninguno:
      return ErrorZm::Ninguno;
    case FalloGuardado::Apertura:
      return ErrorZm::Apertura;
    case FalloGuardado::Escritura:
      break;
  }
  return ErrorZm::Escritura;
}

ResultadoLectura CArchivoZm::CargaFichero(const std::string& strRuta, CDirecciones& destino,
                                          std::uint32_t nMaximo) {
  ResultadoLectura r;
  int fd = -1;
  off_t nTamano = 0;
  if (const EstadoArchivo eEstado = AbreArchivoRegular(strRuta, fd, nTamano);
      eEstado != EstadoArchivo::Abierto) {
    r.m_eError = ErrorZm::Apertura;
    r.m_strMensaje = DescribeApertura(eEstado, strRuta);
    return r;
  }
  // The reader works on the open descriptor, so it can be closed only after LeeDe returns.
  LectorZm lector(fd, static_cast<std::size_t>(nTamano));
  r = LeeDe(lector, destino, nMaximo);
  ::close(fd);
  // A failed read takes precedence over what LeeRegistros reported, which would otherwise blame
  // the file's contents. Records completed before the failure remain in the list.
  if (lector.FalloDeLectura()) {
    r.m_eError = ErrorZm::Lectura;
    r.m_strMensaje = "Error reading file " + strRuta;
  } else if (r.m_eError == ErrorZm::Memoria) {
    // LeeDe does not know the path, so the file is named here.
    r.m_strMensaje = "Error reading file " + strRuta + "\n" + r.m_strMensaje;
  }
  return r;
}
