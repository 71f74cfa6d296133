/*
 * Turns the XML of a .CT table into address rows, pulling elements from a stream reader instead of
 * building a tree. CLectorTabla keeps one stack of open nodes and one of open entries. An entry
 * becomes a row, a heading or a skipped item when Cierra first runs on it, at its nested list or
 * its end tag, whichever comes first, so a parent's row precedes its children's. Rows gather in a
 * local list and move to the caller's once the whole table has read without error. Loading from a
 * file adds bounded reading in front of the same path.
 */
#include "files/tabla_ct.h"

#include <unistd.h>

#include <QBuffer>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "files/tabla_ct_comun.h"
#include "files/tabla_ct_direccion.h"
#include "model/archivo_seguro.h"
#include "model/archivo_zm.h"
#include "model/forma_direccion.h"
#include "model/texto.h"
#include "model/texto_bytes.h"
#include "model/valor.h"

namespace {

// The most bytes of the groups' prefix a row's description keeps, and of a skipped
// entry's description kept to name it.
constexpr std::size_t kMaxPrefijo = 512;
// Applied by Omite to the full text, prefix included, so a long prefix can push out the entry's
// own name.
constexpr std::size_t kMaxDescripcionOmitida = 255;

// Cuts UTF-8 text to at most n bytes without splitting a character.
void CortaUtf8(std::string& str, std::size_t n) {
  // Past this line str[n] is the first byte to go. While it is a continuation byte the cut moves
  // back to the start of its character: "aé" (61 C3 A9) cut to 2 bytes finds A9, steps back to C3
  // and leaves "a".
  if (str.size() <= n) return;
  while (n > 0 && (static_cast<unsigned char>(str[n]) & 0xC0) == 0x80) --n;
  str.resize(n);
}

std::string Utf8(const QString& s) { return s.toStdString(); }

// Folds A to Z alone, whatever the locale; other bytes must be equal.
bool IgualSinMayusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto Minuscula = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (Minuscula(a[i]) != Minuscula(b[i])) return false;
  }
  return true;
}

// Decimal 0 to 100000; -1 for anything else.
int Decimal(std::string_view s) {
  s = SinBlancos(s);
  // Six characters are enough for 100000 and keep n far from overflow, also when TipoDe doubles
  // it.
  if (s.empty() || s.size() > 6) return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n <= 100000 ? n : -1;
}

// Whether XML can carry the code point (tab and line ends aside, no control characters).
bool CaracterXml(char32_t c) {
  if (c == '\t' || c == '\n' || c == '\r') return true;
  return c >= 0x20 && c != 0xFFFE && c != 0xFFFF;
}

bool TextoXml(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const std::size_t n = DecodificaUtf8(s, i, c);
    // A length of 0 marks bytes that do not decode. It has to end the loop, since i would no
    // longer advance.
    if (n == 0 || !CaracterXml(c)) return false;
    i += n;
  }
  return true;
}

// ---- Reading -----------------------------------------------------------------------------

// One entry while it is read; its children see its address and its prefix.
struct Marco {
  // The texts are kept as read and interpreted in Cierra, because the elements of an entry may
  // come in any order before its nested list.
  std::string strDescripcion;
  std::string strTipo;
  std::string strDireccion;
  bool bDireccion = false;
  std::vector<std::string> offsets;  // as the file lists them, last step first
  std::size_t nOffsets = 0;          // all of them, also those past kMaxSaltos + 1
  std::string strLargo, strUnicode, strLargoBytes;
  bool bGrupo = false;
  bool bScript = false;
  // Cierra can be reached twice for one entry, at its nested list and at its end tag; this makes
  // the second call do nothing.
  bool bCerrado = false;
  // For the children, once closed.
  std::shared_ptr<const std::string> pPrefijo;
  DireccionLeida direccion;
  // Set for an address text that is not blank, even if it failed to read; direccion then holds the
  // reason.
  bool bConDireccion = false;
};

// The elements the main pass descends into. Others are consumed whole where they are met and get
// no node.
enum class Nodo { Tabla, Entradas, Entrada, Offsets };

// The default is Otro, so a plain {} from TipoDe means a type that no row can hold. nLargo counts
// bytes and stays 0 for the numeric types.
struct TipoCt {
  enum Clase { Fila, Grupo, Script, Otro } eClase = Otro;
  char cTipo = 0;
  int nLargo = 0;
};

TipoCt TipoDe(const Marco& m) {
  const std::string_view s = SinBlancos(m.strTipo);
  static constexpr struct {
    const char* pTexto;
    char cTipo;
  } kNumericos[] = {{"Byte", '1'},    {"2 Bytes", '2'}, {"4 Bytes", '4'},
                    {"8 Bytes", '8'}, {"Float", 'f'},   {"Double", 'd'}};
  for (const auto& t : kNumericos)
    if (IgualSinMayusculas(s, t.pTexto)) return {TipoCt::Fila, t.cTipo, 0};
  if (IgualSinMayusculas(s, "Auto Assembler Script")) return {TipoCt::Script, 0, 0};
  if (IgualSinMayusculas(s, "String")) {
    const bool bUnicode = SinBlancos(m.strUnicode) == "1";
    const int n = Decimal(m.strLargo);
    // Length counts characters but a row's length counts bytes, so 10 Unicode characters give 20.
    // A missing or unreadable Length gives n = -1, which the next test refuses.
    const int nBytes = bUnicode ? 2 * n : n;
    if (n < 1 || nBytes > kMaxLargo) return {};
    return {TipoCt::Fila, bUnicode ? kTipoTexto16 : kTipoTexto8, nBytes};
  }
  if (IgualSinMayusculas(s, "Array of byte")) {
    const int n = Decimal(m.strLargoBytes);
    if (n < 1 || n > kMaxLargo) return {};
    return {TipoCt::Fila, kTipoBytes, n};
  }
  return {};
}

// Takes off one outer pair of quotes. The size test keeps a single quote from counting as both
// ends.
std::string SinComillas(std::string str) {
  if (str.size() >= 2 && str.front() == '"' && str.back() == '"')
    return str.substr(1, str.size() - 2);
  return str;
}

// Serves for one call of Lee, which does not reset the stacks or the result. It refers to the XML
// without owning it, so the array must outlive the reader.
class CLectorTabla {
 public:
  CLectorTabla(const QByteArray& xml, std::uint32_t nMaximo) : m_Xml(xml), m_nMaximo(nMaximo) {}
  ResultadoCt Lee(CDirecciones& filas);

 private:
  void LeeSimbolos();
  void Cierra(Marco& m);
  void Omite(MotivoOmitidaCt e, std::string str) {
    CortaUtf8(str, kMaxDescripcionOmitida);
    m_r.m_Omitidas.push_back({e, std::move(str)});
  }
  // Nested elements add their text instead of raising an XML error. The reader is left on the
  // element's end tag, which the main loop therefore does not see.
  std::string TextoElemento() {
    return Utf8(m_Lector.readElementText(QXmlStreamReader::IncludeChildElements));
  }

  const QByteArray& m_Xml;
  std::uint32_t m_nMaximo;
  QXmlStreamReader m_Lector;
  CSimbolos m_Simbolos;
  // Open entries, innermost last. Opening another may move them in memory, which is why
  // m_PadreDeEntradas holds indexes and not pointers.
  std::vector<Marco> m_Marcos;
  std::vector<Nodo> m_Nodos;
  std::vector<int> m_PadreDeEntradas;  // for each open Entradas node, its entry or -1
  CDirecciones* m_pFilas = nullptr;
  bool m_bDemasiadas = false;
  ResultadoCt m_r;
};

void CLectorTabla::LeeSimbolos() {
  // Symbols may be defined after the entries that name them: one pass over them first.
  QBuffer datos;
  datos.setData(m_Xml);
  datos.open(QIODevice::ReadOnly);
  QXmlStreamReader r(&datos);
  // Depth of the open element, 1 for the root. Code that consumes an element whole must lower it
  // by hand, since the end tag does not come back to the loop.
  int nNivel = 0;
  bool bEnSimbolos = false;
  // An XML error just ends this pass; the main pass reports it if it gets that far.
  while (!r.atEnd()) {
    const auto t = r.readNext();
    if (t == QXmlStreamReader::EndElement) {
      if (nNivel == 2 && bEnSimbolos) bEnSimbolos = false;
      --nNivel;
      continue;
    }
    if (t != QXmlStreamReader::StartElement) continue;
    ++nNivel;
    if (nNivel == 1) continue;  // the root; the main pass checks it
    if (nNivel == 2 && r.name() == u"UserdefinedSymbols") {
      bEnSimbolos = true;
      continue;
    }
    if (nNivel == 3 && bEnSimbolos && r.name() == u"SymbolEntry") {
      std::string strNombre, strDireccion;
      while (r.readNextStartElement()) {
        if (r.name() == u"Name")
          strNombre = Recorta(Utf8(r.readElementText(QXmlStreamReader::IncludeChildElements)));
        else if (r.name() == u"Address")
          strDireccion = Utf8(r.readElementText(QXmlStreamReader::IncludeChildElements));
        else
          r.skipCurrentElement();
      }
      --nNivel;  // readNextStartElement consumed the end of SymbolEntry
      if (!strNombre.empty()) m_Simbolos.Define(strNombre, std::move(strDireccion));
      continue;
    }
    r.skipCurrentElement();
    --nNivel;
  }
}

void CLectorTabla::Cierra(Marco& m) {
  // Children may already have been built on this entry's prefix and address, so a second call must
  // not recompute them.
  if (m.bCerrado) return;
  m.bCerrado = true;
  const Marco* pPadre = nullptr;
  // The top of the stack is the list this entry stands in: its own nested list is pushed after the
  // first call and popped before the second.
  if (m_PadreDeEntradas.back() >= 0)
    pPadre = &m_Marcos[static_cast<std::size_t>(m_PadreDeEntradas.back())];
  std::string strPropia = SinComillas(m.strDescripcion);
  CortaUtf8(strPropia, kMaxDescripcionZm);
  static const auto kVacio = std::make_shared<const std::string>();
  const std::shared_ptr<const std::string>& pPrefijoPadre = pPadre ? pPadre->pPrefijo : kVacio;
  std::string strCompleta = *pPrefijoPadre;
  if (!strPropia.empty()) {
    // An entry without a description adds no separator: "Game", an unnamed group and "Ammo" give
    // "Game / Ammo".
    if (!strCompleta.empty()) strCompleta += " / ";
    strCompleta += strPropia;
  }
  // The children's prefix, shared while it stops growing.
  if (strPropia.empty() || pPrefijoPadre->size() >= kMaxPrefijo) {
    // Entries below a full prefix point at the same string, so deep nesting does not cost a copy
    // per level.
    m.pPrefijo = pPrefijoPadre;
  } else {
    std::string strPrefijo = strCompleta;
    CortaUtf8(strPrefijo, kMaxPrefijo);
    m.pPrefijo = std::make_shared<const std::string>(std::move(strPrefijo));
  }
  CortaUtf8(strCompleta, kMaxDescripcionZm);

  // The address, for this entry and for its children's relative ones.
  const std::string_view strDireccion = SinBlancos(m.strDireccion);
  m.bConDireccion = m.bDireccion && !strDireccion.empty();
  if (m.bConDireccion) {
    // A parent whose address failed is passed on too, so that a relative child inherits its
    // reason, for example Simbolo. The relation reaches one level: under a parent without an
    // address, a relative address does not read.
    const DireccionLeida* pDireccionPadre =
        pPadre && pPadre->bConDireccion ? &pPadre->direccion : nullptr;
    DireccionLeida d = CLectorDireccion(strDireccion, &m_Simbolos, 0).Lee(pDireccionPadre);
    if (d.forma) {
      // Steps from brackets, symbols or the parent count toward the same limit as the listed
      // offsets, so one bracket plus kMaxSaltos offsets is one too many. Past this test m.offsets
      // is known to hold the whole list.
      if (m.nOffsets > kMaxSaltos || d.forma->saltos.size() + m.nOffsets > kMaxSaltos) {
        d = DireccionFallida(MotivoOmitidaCt::Profundidad);
      } else {
        // The steps of a form run from the base outward, so the file's order is reversed: offsets
        // 10 then 20 become steps 20 then 10.
        for (auto it = m.offsets.rbegin(); it != m.offsets.rend(); ++it) {
          const auto n = LeeOffsetCt(*it);
          if (!n) {
            // One bad offset voids the whole address. The loop must stop here, because d no longer
            // has a form to append to.
            d = DireccionFallida(MotivoOmitidaCt::Direccion);
            break;
          }
          d.forma->saltos.push_back(*n);
        }
      }
    }
    m.direccion = std::move(d);
  } else {
    m.direccion = DireccionFallida(MotivoOmitidaCt::Direccion);
  }

  const bool bConTipo = !SinBlancos(m.strTipo).empty();
  const TipoCt tipo = TipoDe(m);
  // Tested before the heading rule, which would drop a script entry with neither type nor address
  // without recording it.
  if (m.bScript || tipo.eClase == TipoCt::Script) {
    Omite(MotivoOmitidaCt::Script, std::move(strCompleta));
    return;
  }
  // A heading: a group header without both a type and an address, or an entry with
  // neither.
  if ((m.bGrupo && !(bConTipo && m.bConDireccion)) || (!bConTipo && !m.bConDireccion)) return;
  // The type is judged before the address, so an entry with both unusable is recorded as Tipo.
  if (tipo.eClase != TipoCt::Fila) {
    Omite(MotivoOmitidaCt::Tipo, std::move(strCompleta));
    return;
  }
  if (!m.direccion.forma) {
    Omite(m.direccion.eMotivo, std::move(strCompleta));
    return;
  }
  // Tested when a row is ready to be added, so exactly nMaximo rows still pass, and headings and
  // skipped entries do not count.
  if (static_cast<std::uint32_t>(m_r.m_nFilas) >= m_nMaximo) {
    m_bDemasiadas = true;
    return;
  }
  auto p = std::make_unique<CDireccion>(0, tipo.cTipo, std::move(strCompleta), FALSE);
  p->SetForma(*m.direccion.forma);
  if (tipo.nLargo > 0) p->SetLargo(tipo.nLargo);
  // The unique_ptr owns the row until AddTail has returned; if that call throws, the row is freed
  // here. After release it belongs to the list.
  m_pFilas->AddTail(p.get());
  p.release();
  ++m_r.m_nFilas;
}

ResultadoCt CLectorTabla::Lee(CDirecciones& filas) {
  m_pFilas = &filas;
  if (static_cast<std::size_t>(m_Xml.size()) > kMaxBytesCt) {
    m_r.m_eError = ErrorCt::Grande;
    m_r.m_strDetalle = "The table holds more than 64 MiB.";
    return m_r;
  }
  // This plain byte search spares a table without symbols the extra pass.
  if (m_Xml.contains("UserdefinedSymbols")) LeeSimbolos();
  // Read through a device: Qt's reader then decodes the data a piece at a time, which is
  // faster and holds less than handing it the whole array.
  QBuffer datos;
  datos.setData(m_Xml);
  datos.open(QIODevice::ReadOnly);
  m_Lector.setDevice(&datos);
  bool bRaiz = false;
  while (!m_Lector.atEnd() && !m_bDemasiadas) {
    const auto t = m_Lector.readNext();
    if (t == QXmlStreamReader::Invalid) break;
    if (t == QXmlStreamReader::EndElement) {
      if (m_Nodos.empty()) continue;
      const Nodo n = m_Nodos.back();
      m_Nodos.pop_back();
      if (n == Nodo::Entrada) {
        Cierra(m_Marcos.back());
        m_Marcos.pop_back();
      } else if (n == Nodo::Entradas) {
        m_PadreDeEntradas.pop_back();
      }
      continue;
    }
    if (t != QXmlStreamReader::StartElement) continue;
    const QStringView strNombre = m_Lector.name();
    if (!bRaiz) {
      bRaiz = true;
      if (strNombre != u"CheatTable") {
        m_r.m_eError = ErrorCt::NoEsTabla;
        m_r.m_strDetalle =
            "The root element is " + Utf8(strNombre.toString()) + ", not CheatTable.";
        return m_r;
      }
      m_Nodos.push_back(Nodo::Tabla);
      continue;
    }
    if (m_Nodos.empty()) {  // a second root; the reader reports it
      m_Lector.skipCurrentElement();
      continue;
    }
    // The innermost open node decides what an element means. Each branch must either push a node,
    // which the end tag pops, or consume the element through its end tag. Doing neither would let
    // that end tag pop the wrong node.
    switch (m_Nodos.back()) {
      case Nodo::Tabla:
        if (strNombre == u"CheatEntries") {
          m_Nodos.push_back(Nodo::Entradas);
          m_PadreDeEntradas.push_back(-1);
        } else if (strNombre == u"LuaScript") {
          // A script of blanks alone is not recorded.
          if (!SinBlancos(TextoElemento()).empty()) Omite(MotivoOmitidaCt::Script, {});
        } else {
          m_Lector.skipCurrentElement();
        }
        break;
      case Nodo::Entradas:
        if (strNombre == u"CheatEntry") {
          m_Nodos.push_back(Nodo::Entrada);
          m_Marcos.emplace_back();
        } else {
          m_Lector.skipCurrentElement();
        }
        break;
      case Nodo::Entrada: {
        Marco& m = m_Marcos.back();
        // A further CheatEntries is still read after the entry is closed; its children use the
        // prefix and address settled at the first one.
        if (m.bCerrado && strNombre != u"CheatEntries") {
          // What follows the children belongs to an entry already made.
          m_Lector.skipCurrentElement();
        } else if (strNombre == u"Description") {
          m.strDescripcion = TextoElemento();
        } else if (strNombre == u"VariableType") {
          m.strTipo = TextoElemento();
        } else if (strNombre == u"Address") {
          m.strDireccion = TextoElemento();
          m.bDireccion = true;
        } else if (strNombre == u"Length") {
          m.strLargo = TextoElemento();
        } else if (strNombre == u"Unicode") {
          m.strUnicode = TextoElemento();
        } else if (strNombre == u"ByteLength") {
          m.strLargoBytes = TextoElemento();
        } else if (strNombre == u"GroupHeader") {
          m.bGrupo = SinBlancos(TextoElemento()) == "1";
        } else if (strNombre == u"AssemblerScript") {
          m.bScript = true;
          m_Lector.skipCurrentElement();
        } else if (strNombre == u"Offsets") {
          // A second Offsets element replaces the first instead of extending it.
          m.offsets.clear();
          m.nOffsets = 0;
          m_Nodos.push_back(Nodo::Offsets);
        } else if (strNombre == u"CheatEntries") {
          // The children need this entry's prefix and address, so it is closed before its list is
          // entered.
          Cierra(m);
          m_Nodos.push_back(Nodo::Entradas);
          m_PadreDeEntradas.push_back(static_cast<int>(m_Marcos.size() - 1));
        } else {
          m_Lector.skipCurrentElement();
        }
        break;
      }
      case Nodo::Offsets:
        if (strNombre == u"Offset") {
          Marco& m = m_Marcos.back();
          std::string str = TextoElemento();
          // Storage stops one past the limit however many offsets are listed, while the count goes
          // on so that Cierra can refuse the chain.
          if (++m.nOffsets <= kMaxSaltos + 1) m.offsets.push_back(std::move(str));
        } else {
          m_Lector.skipCurrentElement();
        }
        break;
    }
  }
  // Comes before the XML check, since the loop was left early and the rest of the text has not
  // been looked at.
  if (m_bDemasiadas) {
    m_r.m_eError = ErrorCt::Demasiadas;
    m_r.m_strDetalle = "The table gives more than " + std::to_string(m_nMaximo) + " rows.";
    return m_r;
  }
  // The same XML error means Danada after the root has been seen and NoEsTabla before it; empty
  // data falls in the second case.
  if (m_Lector.hasError() || !bRaiz) {
    m_r.m_eError = bRaiz ? ErrorCt::Danada : ErrorCt::NoEsTabla;
    m_r.m_nLinea = m_Lector.lineNumber();
    m_r.m_strDetalle = bRaiz ? "XML error at line " + std::to_string(m_r.m_nLinea) + ": " +
                                   Utf8(m_Lector.errorString())
                             : "The data is not XML.";
    return m_r;
  }
  return m_r;
}

// Reads an open descriptor to its end, but no more than one byte past kMaxBytesCt: a file
// whose size the system does not give, or that grows, is not read on without end.
bool LeeAcotado(int fd, std::string& strDatos, std::size_t nTamano) {
  strDatos.reserve(std::min(nTamano, kMaxBytesCt) + 1);
  char bloque[65536];
  while (strDatos.size() <= kMaxBytesCt) {
    const std::size_t nPide = std::min(sizeof bloque, kMaxBytesCt + 1 - strDatos.size());
    const ssize_t n = ::read(fd, bloque, nPide);
    // A signal interrupted the call before it read anything, so it is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    strDatos.append(bloque, static_cast<std::size_t>(n));
  }
  // Also true when the limit was passed; the caller recognises that by a size of kMaxBytesCt + 1.
  return true;
}

}  // namespace

ResultadoCt LeeTablaCt(const QByteArray& xml, CDirecciones& destino, std::uint32_t nMaximo) {
  CDirecciones filas;
  ResultadoCt r;
  try {
    CLectorTabla lector(xml, nMaximo);
    r = lector.Lee(filas);
  } catch (const std::bad_alloc&) {
    r = ResultadoCt{};
    r.m_eError = ErrorCt::Memoria;
    r.m_strDetalle = "There is not enough memory.";
    return r;
  }
  if (!r.Correcto()) {
    // The row count and skipped entries gathered before the error describe a table that is being
    // dropped.
    r.m_nFilas = 0;
    r.m_Omitidas.clear();
    return r;
  }
  filas.TraspasaA(destino);
  return r;
}

ResultadoCt CargaTablaCt(const std::string& strRuta, CDirecciones& destino, std::uint32_t nMaximo) {
  ResultadoCt r;
  int fd = -1;
  off_t nTamano = 0;
  if (const EstadoArchivo eEstado = AbreArchivoRegular(strRuta, fd, nTamano);
      eEstado != EstadoArchivo::Abierto) {
    r.m_eError = ErrorCt::Apertura;
    r.m_strDetalle = DescribeApertura(eEstado, strRuta);
    return r;
  }
  // The unsigned cast makes a negative size huge, so it is refused here as well.
  if (static_cast<std::uint64_t>(nTamano) > kMaxBytesCt) {
    ::close(fd);
    r.m_eError = ErrorCt::Grande;
    r.m_strDetalle = "File " + strRuta + " holds more than 64 MiB.";
    return r;
  }
  std::string strDatos;
  bool bLeido = false;
  // The descriptor is closed by hand on each way out, so running out of memory is caught here,
  // before it can leave the function.
  try {
    bLeido = LeeAcotado(fd, strDatos, static_cast<std::size_t>(nTamano));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    r.m_eError = ErrorCt::Memoria;
    r.m_strDetalle = "Error reading file " + strRuta + "\nThere is not enough memory.";
    return r;
  }
  ::close(fd);
  if (!bLeido) {
    r.m_eError = ErrorCt::Lectura;
    r.m_strDetalle = "Error reading file " + strRuta;
    return r;
  }
  if (strDatos.size() > kMaxBytesCt) {  // it grew while it was read, or its size was not known
    r.m_eError = ErrorCt::Grande;
    r.m_strDetalle = "File " + strRuta + " holds more than 64 MiB.";
    return r;
  }
  // fromRawData wraps the bytes without copying them, so strDatos must stay alive and unchanged
  // until LeeTablaCt returns.
  return LeeTablaCt(
      QByteArray::fromRawData(strDatos.data(), static_cast<qsizetype>(strDatos.size())), destino,
      nMaximo);
}

// ---- Shared with the writer (tabla_ct_escribe.cpp) ---------------------------------------

bool TextoXmlCt(std::string_view s) { return TextoXml(s); }

// Only the last three characters count, so a path of just ".ct" passes too.
bool EsTablaCt(const std::string& strRuta) {
  return strRuta.size() >= 3 &&
         IgualSinMayusculas(std::string_view(strRuta).substr(strRuta.size() - 3), ".ct");
}
