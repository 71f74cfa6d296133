// Practice target: a small program that keeps known values at known addresses, so the
// editor and the tests can find, read and write them.
//
// On start it prints, one item per line:
//   pid PID
//   var NAME ADDRESS TYPE [reversed] [readonly]     (ADDRESS in hex, TYPE 1 2 4 8 f d)
//   region NAME BASE SIZE                           (hex; NAME rw, ro, none, big, zeros,
//                                                     high, highro, highnone, straddle,
//                                                     image, reserve)
//   pointer NAME ADDRESS OFFSET                     (hex; the static pointer that leads to
//                                                     value NAME, which lies OFFSET bytes
//                                                     past what it points at)
//   module NAME BASE                                (the executable's file name and the
//                                                     lowest address of its mappings)
//   chain NAME OFFSET STEP...                       (hex; value NAME is reached from the
//                                                     pointer at module+OFFSET, then one
//                                                     pointer read per STEP after the first,
//                                                     adding each STEP)
//   longvar NAME ADDRESS TYPE LENGTH                (a text or bytes value: TYPE s UTF-8 text,
//                                                     u UTF-16 LE text, x bytes)
//   ready
// Then it reads commands from standard input, one a line, and answers each with one line:
//   get NAME          -> "NAME VALUE"   (decimal; the value as the program means it)
//   set NAME VALUE    -> "NAME VALUE"   (stores it; readonly values too)
//   raw NAME          -> "NAME HEX..."  (the bytes as they lie in memory, lowest first)
//   hit N             -> "vida VALUE"      (the hero's "vida" goes down by N)
//   unmap REGION      -> "REGION unmapped" (its pages leave the address space)
//   map REGION        -> "REGION mapped"   (fresh zero pages, read-write, in the same place)
//   protect REGION P  -> "REGION P"        (P: none, r or rw)
//   text N            -> "texto N"       (texto and textow hold name N, 0 to 3; the name is
//                                        never printed, so that it lies nowhere else)
//   bytes N           -> "firma N"       (firma's two free bytes become N and N * 7)
//   rawl NAME         -> "NAME HEX..."   (a text or bytes value's bytes)
//   touch REGION PERCENT -> "REGION touched N" (adds 1 to the first 4 bytes of PERCENT %
//                                                of its pages, spread evenly: N pages)
//   aim WHERE         -> "aim WHERE ADDR"  (the pointer "heap" leads to heap, ro or code;
//                                           see "Pointer aiming" below)
//   quit              -> exits; so does the end of input
// A value whose page is unmapped or without access must not be asked for with get, set or
// raw until its page is back.
// Anything else answers "error ...".
//
// Always there: "estatico" in the executable's own data and "heap" in malloc'd memory,
// reached through the pointer "heap" kept in the executable's own data.
// Always there too: the hero, a structure of four 4-byte fields side by side ("nivel",
// "vida", "vidamax", "oro") at 0x100 into a page of its own (region "heroe").
// Options: --big MiB maps that many MiB of pseudo-random bytes with a planted 4-byte
// value "plant"; --zeros MiB maps that many MiB of zeros; --high maps values above 4 GiB
// (pages at 0x500000000); --straddle maps two pages from 0xFFFFF000, across 4 GiB, with a
// 4-byte value "cruce" at 0xFFFFFFFE (skipped, with a note on stderr, when taken);
// --image FILE maps the first page of FILE read-only at file offset 0, as Wine maps the
// header of a Windows program (region "image").
// Always there too: "cadena", a value in the second node of a list of heap objects whose
// head pointer lies in the executable's data, laid out anew in every run (line "chain").
// --reserve MiB maps that many MiB read-write and never touches them (region "reserve"),
// as games reserve far more than they use; below 4 GiB when it fits there.

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "practica.h"

namespace {

struct Variable {
  const char* nombre;
  char tipo;
  std::uintptr_t direccion;
  bool invertida;
  bool soloLectura;
  // Set for a value the program reaches through its own objects: where it lies now.
  std::uintptr_t (*pfnDireccion)() = nullptr;
};

std::uintptr_t Direccion(const Variable& v) {
  return v.pfnDireccion ? v.pfnDireccion() : v.direccion;
}

std::vector<Variable> g_variables;

// In the executable's own data: a value, and the pointer to the malloc'd block that holds
// the value "heap" at kDesplazamientoMonton.
std::int32_t g_nEstatico = 24681357;
unsigned char* volatile g_pMonton = nullptr;
constexpr std::size_t kDesplazamientoMonton = 0x10;

std::size_t Tamano(char tipo) {
  switch (tipo) {
    case '1':
      return 1;
    case '2':
      return 2;
    case '4':
    case 'f':
      return 4;
    default:
      return 8;
  }
}

void Protege(const Variable& v, int proteccion) {
  if (v.soloLectura)
    mprotect(reinterpret_cast<void*>(v.direccion & ~(kPagina - 1)), kPagina, proteccion);
}

void LeeBytes(const Variable& v, unsigned char* bytes) {
  auto* p = reinterpret_cast<volatile unsigned char*>(Direccion(v));
  for (std::size_t i = 0; i < Tamano(v.tipo); ++i) bytes[i] = p[i];
}

void PoneBytes(const Variable& v, const unsigned char* bytes) {
  Protege(v, PROT_READ | PROT_WRITE);
  auto* p = reinterpret_cast<volatile unsigned char*>(Direccion(v));
  for (std::size_t i = 0; i < Tamano(v.tipo); ++i) p[i] = bytes[i];
  Protege(v, PROT_READ);
}

// The value's bytes in native order (the reversed ones are turned round).
void Valor(const Variable& v, unsigned char* bytes) {
  LeeBytes(v, bytes);
  const std::size_t n = Tamano(v.tipo);
  if (v.invertida)
    for (std::size_t i = 0; i < n / 2; ++i) std::swap(bytes[i], bytes[n - 1 - i]);
}

void PoneValor(const Variable& v, unsigned char* bytes) {
  const std::size_t n = Tamano(v.tipo);
  if (v.invertida)
    for (std::size_t i = 0; i < n / 2; ++i) std::swap(bytes[i], bytes[n - 1 - i]);
  PoneBytes(v, bytes);
}

std::string Texto(const Variable& v) {
  unsigned char b[8] = {};
  Valor(v, b);
  char texto[64];
  switch (v.tipo) {
    case '1':
      std::snprintf(texto, sizeof texto, "%u", b[0]);
      break;
    case '2': {
      std::int16_t x;
      std::memcpy(&x, b, 2);
      std::snprintf(texto, sizeof texto, "%d", x);
      break;
    }
    case '4': {
      std::int32_t x;
      std::memcpy(&x, b, 4);
      std::snprintf(texto, sizeof texto, "%" PRId32, x);
      break;
    }
    case '8': {
      std::int64_t x;
      std::memcpy(&x, b, 8);
      std::snprintf(texto, sizeof texto, "%" PRId64, x);
      break;
    }
    case 'f': {
      float x;
      std::memcpy(&x, b, 4);
      std::snprintf(texto, sizeof texto, "%.9g", x);
      break;
    }
    default: {
      double x;
      std::memcpy(&x, b, 8);
      std::snprintf(texto, sizeof texto, "%.17g", x);
      break;
    }
  }
  return texto;
}

// Converts text to the value's native bytes; false when it holds no number.
bool Interpreta(char tipo, const char* texto, unsigned char* bytes) {
  char* fin = nullptr;
  if (tipo == 'f' || tipo == 'd') {
    const double x = std::strtod(texto, &fin);
    if (fin == texto) return false;
    if (tipo == 'f') {
      const float f = static_cast<float>(x);
      std::memcpy(bytes, &f, 4);
    } else {
      std::memcpy(bytes, &x, 8);
    }
    return true;
  }
  const long long x = std::strtoll(texto, &fin, 0);
  if (fin == texto) return false;
  std::memcpy(bytes, &x, Tamano(tipo));  // little-endian: the low bytes
  return true;
}

// --- Pointer aiming ---------------------------------------------------------------------
// "aim WHERE" points the static pointer "heap" so that the value it leads to lies at
// WHERE: "heap" (the malloc'd block again), "ro" (the value of that name, in the
// read-only page) or "code" (the first bytes of Apuntada, in the executable's code).
// Answers "aim WHERE ADDRESS", ADDRESS (hex) where the value now lies.

unsigned char* g_pBloque = nullptr;  // the heap block, kept while the pointer is elsewhere

// Never called: its bytes are what "aim code" leads to.
[[gnu::noinline]] int Apuntada(int x) { return x * 3 + 1; }

bool OrdenDeApuntar(const char* orden, const char* nombre, int n) {
  if (std::strcmp(orden, "aim") != 0) return false;
  std::uintptr_t destino = 0;
  if (n >= 2 && std::strcmp(nombre, "heap") == 0) {
    destino = reinterpret_cast<std::uintptr_t>(g_pBloque) + kDesplazamientoMonton;
  } else if (n >= 2 && std::strcmp(nombre, "code") == 0) {
    int (*volatile pFuncion)(int) = Apuntada;
    destino = reinterpret_cast<std::uintptr_t>(pFuncion);
  } else if (n >= 2 && std::strcmp(nombre, "ro") == 0) {
    for (const Variable& v : g_variables)
      if (std::strcmp(v.nombre, "ro") == 0) destino = v.direccion;
  }
  if (destino == 0) {
    std::printf("error unknown place\n");
    return true;
  }
  if (g_pBloque == nullptr) g_pBloque = g_pMonton;
  g_pMonton = reinterpret_cast<unsigned char*>(destino - kDesplazamientoMonton);
  std::printf("aim %s %08" PRIXPTR "\n", nombre, destino);
  return true;
}
// --- End of pointer aiming -------------------------------------------------------------

// --- The hero: a structure whose fields sit side by side, for the memory view ---
struct Heroe {
  std::int32_t nivel;
  std::int32_t vida;
  std::int32_t vidaMax;
  std::int32_t oro;
};
static_assert(sizeof(Heroe) == 16);
Heroe* g_pHeroe = nullptr;

// Maps the hero's page and lists its fields as values; 0 when no place was free.
std::uintptr_t PonHeroe();

// "hit N": the game hurts the hero, as a neighbour of the gold changes while one plays.
bool OrdenDeHeroe(const char* orden, const char* valor, int n) {
  if (std::strcmp(orden, "hit") != 0) return false;
  char* fin = nullptr;
  const long golpe = n == 2 ? std::strtol(valor, &fin, 10) : 0;
  if (!g_pHeroe || n != 2 || fin == valor) {
    std::printf("error hit\n");
    return true;
  }
  volatile std::int32_t* pVida = &g_pHeroe->vida;
  *pVida = static_cast<std::int32_t>(*pVida - golpe);
  std::printf("vida %d\n", static_cast<int>(*pVida));
  return true;
}
// --- end of the hero ---

const Variable* Busca(const char* nombre) {
  for (const Variable& v : g_variables)
    if (std::strcmp(v.nombre, nombre) == 0) return &v;
  return nullptr;
}

void Anade(const char* nombre, char tipo, std::uintptr_t direccion, bool invertida,
           bool soloLectura, const char* inicial) {
  g_variables.push_back({nombre, tipo, direccion, invertida, soloLectura});
  unsigned char b[8] = {};
  Interpreta(tipo, inicial, b);
  PoneValor(g_variables.back(), b);
}

// --- The hero ---
std::uintptr_t PonHeroe() {
  const std::uintptr_t pagina = MapeaFijo({0x0D000000, 0x0E000000, 0x0F000000}, kPagina);
  if (!pagina) return 0;
  g_pHeroe = reinterpret_cast<Heroe*>(pagina + 0x100);
  const auto campo = [](const std::int32_t& c) { return reinterpret_cast<std::uintptr_t>(&c); };
  Anade("nivel", '4', campo(g_pHeroe->nivel), false, false, "7");
  Anade("vida", '4', campo(g_pHeroe->vida), false, false, "85");
  Anade("vidamax", '4', campo(g_pHeroe->vidaMax), false, false, "120");
  Anade("oro", '4', campo(g_pHeroe->oro), false, false, "24680");
  return pagina;
}
// --- end of the hero ---

std::size_t MiB(const char* texto) { return std::strtoull(texto, nullptr, 10) << 20; }

struct Modulo {
  std::string nombre;
  std::uintptr_t base = 0;
};

// The executable: the file name of /proc/self/exe and the lowest address of its loaded
// segments (the start of its first mapping).
Modulo Ejecutable() {
  Modulo m;
  char ruta[4096];
  const ssize_t n = readlink("/proc/self/exe", ruta, sizeof ruta - 1);
  if (n > 0) {
    ruta[n] = 0;
    const char* barra = std::strrchr(ruta, '/');
    m.nombre = barra ? barra + 1 : ruta;
  }
  // The first object listed is the program itself.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* datos) {
        std::uintptr_t menor = UINTPTR_MAX;
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_LOAD)
            menor = std::min<std::uintptr_t>(menor, info->dlpi_phdr[i].p_vaddr);
        static_cast<Modulo*>(datos)->base = (info->dlpi_addr + menor) & ~(kPagina - 1);
        return 1;
      },
      &m);
  return m;
}

void Fallo(const char* que) {
  std::printf("error %s\n", que);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  prctl(PR_SET_NAME, "zmpractice", 0, 0, 0);
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);  // fails harmlessly without Yama

  std::size_t nGrande = 0, nCeros = 0;
  bool bAlto = false, bCruce = false;
  const char* pszImagen = nullptr;
  std::size_t nReserva = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--high") == 0)
      bAlto = true;
    else if (std::strcmp(argv[i], "--straddle") == 0)
      bCruce = true;
    else if (std::strcmp(argv[i], "--big") == 0 && i + 1 < argc)
      nGrande = MiB(argv[++i]);
    else if (std::strcmp(argv[i], "--zeros") == 0 && i + 1 < argc)
      nCeros = MiB(argv[++i]);
    else if (std::strcmp(argv[i], "--image") == 0 && i + 1 < argc)
      pszImagen = argv[++i];
    else if (std::strcmp(argv[i], "--reserve") == 0 && i + 1 < argc)
      nReserva = MiB(argv[++i]);
  }

  // Three pages: values, a read-only page, a page without access.
  const std::uintptr_t base = MapeaFijo({0x0A000000, 0x0B000000, 0x0C000000}, 3 * kPagina);
  if (!base) Fallo("cannot map the value pages");
  Anade("b1", '1', base + 0x10, false, false, "200");
  Anade("i2", '2', base + 0x20, false, false, "-1234");
  Anade("i4", '4', base + 0x30, false, false, "123456789");
  Anade("i8", '8', base + 0x40, false, false, "-1234567890123");
  Anade("f", 'f', base + 0x50, false, false, "1.5");
  Anade("d", 'd', base + 0x60, false, false, "-2.25");
  Anade("rev", '4', base + 0x70, true, false, "300");
  g_variables.push_back({"ro", '4', base + kPagina + 0x10, false, true});
  unsigned char b[8];
  Interpreta('4', "287454020", b);  // 0x11223344
  std::memcpy(reinterpret_cast<void*>(base + kPagina + 0x10), b, 4);
  mprotect(reinterpret_cast<void*>(base + kPagina), kPagina, PROT_READ);
  mprotect(reinterpret_cast<void*>(base + 2 * kPagina), kPagina, PROT_NONE);

  // Texts and bytes, in the value page.
  g_largas.push_back({"texto", 's', base + 0x800, 64});
  g_largas.push_back({"textow", 'u', base + 0x880, 64});
  g_largas.push_back({"firma", 'x', base + 0x900, kLargoFirma});
  PoneNombre(0);
  PoneFirma(1);

  std::uintptr_t grande = 0, ceros = 0;
  if (nGrande) {
    grande = MapeaFijo({0x10000000, 0x20000000}, nGrande);
    if (!grande) Fallo("cannot map the big region");
    std::uint64_t x = 0x9E3779B97F4A7C15ull;  // xorshift64
    auto* p = reinterpret_cast<std::uint64_t*>(grande);
    for (std::size_t i = 0; i < nGrande / 8; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      p[i] = x;
    }
    Anade("plant", '4', grande + nGrande / 2 + 0x124, false, false, "219540062");
  }
  if (nCeros) {
    const std::uintptr_t tras = grande ? (grande + nGrande + 0xFFFFFF) & ~0xFFFFFFull : 0x10000000;
    ceros = MapeaFijo({tras, tras + 0x10000000}, nCeros);
    if (!ceros) Fallo("cannot map the zero region");
  }

  // Always: a value in the executable's data and one in the heap, behind a pointer.
  g_variables.push_back(
      {"estatico", '4', reinterpret_cast<std::uintptr_t>(&g_nEstatico), false, false});
  g_pMonton = static_cast<unsigned char*>(std::calloc(1, 64));
  if (!g_pMonton) Fallo("cannot allocate the heap block");
  Anade("heap", '4', reinterpret_cast<std::uintptr_t>(g_pMonton) + kDesplazamientoMonton, false,
        false, "1357924680");
  // A value behind two heap objects.
  if (!CreaLista()) Fallo("cannot allocate the list");
  g_variables.push_back({"cadena", '4', 0, false, false, &DireccionCadena});
  Interpreta('4', "80246813", b);
  PoneValor(g_variables.back(), b);

  // The hero, in a page of its own.
  const std::uintptr_t heroe = PonHeroe();
  if (!heroe) Fallo("cannot map the hero's page");

  // Above 4 GiB: values, a read-only page, a page without access.
  std::uintptr_t alto = 0;
  if (bAlto) {
    alto = MapeaFijo({0x500000000, 0x600000000, 0x700000000}, 3 * kPagina);
    if (!alto) Fallo("cannot map the high pages");
    Anade("h4", '4', alto + 0x10, false, false, "987654321");
    Anade("h8", '8', alto + 0x20, false, false, "1234567890123456789");
    Anade("hd", 'd', alto + 0x30, false, false, "6.125");
    Anade("hrev", '4', alto + 0x40, true, false, "40000");
    Anade("hro", '4', alto + kPagina + 0x10, false, true, "1432778632");
    mprotect(reinterpret_cast<void*>(alto + kPagina), kPagina, PROT_READ);
    mprotect(reinterpret_cast<void*>(alto + 2 * kPagina), kPagina, PROT_NONE);
  }

  // Across 4 GiB: one mapping of two pages, the value's bytes on both sides.
  std::uintptr_t cruce = 0;
  if (bCruce) {
    cruce = MapeaFijo({0xFFFFF000}, 2 * kPagina);
    if (cruce)
      Anade("cruce", '4', cruce + kPagina - 2, false, false, "123123123");
    else
      std::fprintf(stderr, "0xFFFFF000 is taken: no straddling value\n");
  }

  std::uintptr_t imagen = 0;
  if (pszImagen) {
    const int fd = open(pszImagen, O_RDONLY | O_CLOEXEC);
    void* p = fd < 0 ? MAP_FAILED : mmap(nullptr, kPagina, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) Fallo("cannot map the image");
    close(fd);
    imagen = reinterpret_cast<std::uintptr_t>(p);
  }

  // The reserve: mapped, never touched.
  std::uintptr_t reserva = 0;
  if (nReserva) {
    reserva = MapeaReserva(nReserva);
    if (!reserva) Fallo("cannot map the reserve");
  }

  std::printf("pid %d\n", static_cast<int>(getpid()));
  for (const Variable& v : g_variables)
    std::printf("var %s %08" PRIXPTR " %c%s%s\n", v.nombre, Direccion(v), v.tipo,
                v.invertida ? " reversed" : "", v.soloLectura ? " readonly" : "");
  g_regiones.push_back({"rw", base, kPagina});
  g_regiones.push_back({"ro", base + kPagina, kPagina});
  g_regiones.push_back({"none", base + 2 * kPagina, kPagina});
  if (grande) g_regiones.push_back({"big", grande, nGrande});
  if (ceros) g_regiones.push_back({"zeros", ceros, nCeros});
  if (alto) {
    g_regiones.push_back({"high", alto, kPagina});
    g_regiones.push_back({"highro", alto + kPagina, kPagina});
    g_regiones.push_back({"highnone", alto + 2 * kPagina, kPagina});
  }
  if (cruce) g_regiones.push_back({"straddle", cruce, 2 * kPagina});
  g_regiones.push_back({"heroe", heroe, kPagina});
  if (imagen) g_regiones.push_back({"image", imagen, kPagina});
  if (reserva) g_regiones.push_back({"reserve", reserva, nReserva});
  for (const Region& r : g_regiones)
    std::printf("region %s %08" PRIXPTR " %zX\n", r.nombre.c_str(), r.base, r.tamano);
  std::printf("pointer heap %08" PRIXPTR " %zX\n", reinterpret_cast<std::uintptr_t>(&g_pMonton),
              kDesplazamientoMonton);
  const Modulo modulo = Ejecutable();
  std::printf("module %s %08" PRIXPTR "\n", modulo.nombre.c_str(), modulo.base);
  DescribeLista(modulo.base);
  for (const Larga& l : g_largas)
    std::printf("longvar %s %08" PRIXPTR " %c %zu\n", l.nombre, l.direccion, l.tipo, l.largo);
  std::printf("ready\n");

  char linea[256];
  while (std::fgets(linea, sizeof linea, stdin)) {
    char orden[16] = {}, nombre[32] = {}, valor[64] = {};
    const int n = std::sscanf(linea, "%15s %31s %63s", orden, nombre, valor);
    if (n < 1) continue;
    if (std::strcmp(orden, "quit") == 0) break;
    if (OrdenDeHeroe(orden, nombre, n)) continue;
    if (OrdenDeRegion(orden, nombre, valor, n)) continue;
    if (OrdenDeLarga(orden, nombre, n)) continue;
    if (OrdenDeToque(orden, nombre, valor, n)) continue;
    if (OrdenDeApuntar(orden, nombre, n)) continue;
    const Variable* v = n >= 2 ? Busca(nombre) : nullptr;
    if (!v) {
      std::printf("error unknown command or name\n");
    } else if (std::strcmp(orden, "get") == 0) {
      std::printf("%s %s\n", v->nombre, Texto(*v).c_str());
    } else if (std::strcmp(orden, "set") == 0 && n == 3) {
      unsigned char bytes[8] = {};
      if (Interpreta(v->tipo, valor, bytes)) {
        PoneValor(*v, bytes);
        std::printf("%s %s\n", v->nombre, Texto(*v).c_str());
      } else {
        std::printf("error not a number\n");
      }
    } else if (std::strcmp(orden, "raw") == 0) {
      unsigned char bytes[8] = {};
      LeeBytes(*v, bytes);
      std::printf("%s", v->nombre);
      for (std::size_t i = 0; i < Tamano(v->tipo); ++i) std::printf(" %02X", bytes[i]);
      std::printf("\n");
    } else {
      std::printf("error unknown command\n");
    }
  }
  return 0;
}
