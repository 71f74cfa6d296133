// Practice target: a small program that keeps known values at known addresses, so the
// editor and the tests can find, read and write them.
//
// On start it prints, one item per line:
//   pid PID
//   var NAME ADDRESS TYPE [reversed] [readonly]     (ADDRESS in hex, TYPE 1 2 4 8 f d)
//   region NAME BASE SIZE                           (hex; NAME rw, ro, none, big, zeros,
//                                                     high, highro, highnone, straddle,
//                                                     image)
//   pointer NAME ADDRESS OFFSET                     (hex; the static pointer that leads to
//                                                     value NAME, which lies OFFSET bytes
//                                                     past what it points at)
//   module NAME BASE                                (the executable's file name and the
//                                                     lowest address of its mappings)
//   ready
// Then it reads commands from standard input, one a line, and answers each with one line:
//   get NAME          -> "NAME VALUE"   (decimal; the value as the program means it)
//   set NAME VALUE    -> "NAME VALUE"   (stores it; readonly values too)
//   raw NAME          -> "NAME HEX..."  (the bytes as they lie in memory, lowest first)
//   unmap REGION      -> "REGION unmapped" (its pages leave the address space)
//   map REGION        -> "REGION mapped"   (fresh zero pages, read-write, in the same place)
//   protect REGION P  -> "REGION P"        (P: none, r or rw)
//   aim WHERE         -> "aim WHERE ADDR"  (the pointer "heap" leads to heap, ro or code;
//                                           see "Pointer aiming" below)
//   quit              -> exits; so does the end of input
// A value whose page is unmapped or without access must not be asked for with get, set or
// raw until its page is back.
// Anything else answers "error ...".
//
// Always there: "estatico" in the executable's own data and "heap" in malloc'd memory,
// reached through the pointer "heap" kept in the executable's own data.
// Options: --big MiB maps that many MiB of pseudo-random bytes with a planted 4-byte
// value "plant"; --zeros MiB maps that many MiB of zeros; --high maps values above 4 GiB
// (pages at 0x500000000); --straddle maps two pages from 0xFFFFF000, across 4 GiB, with a
// 4-byte value "cruce" at 0xFFFFFFFE (skipped, with a note on stderr, when taken);
// --image FILE maps the first page of FILE read-only at file offset 0, as Wine maps the
// header of a Windows program (region "image").

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPagina = 0x1000;

struct Variable {
  const char* nombre;
  char tipo;
  std::uintptr_t direccion;
  bool invertida;
  bool soloLectura;
};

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

struct Region {
  std::string nombre;
  std::uintptr_t base;
  std::size_t tamano;
};

std::vector<Region> g_regiones;

// Maps memory at the first free address of the list; 0 when none is free.
std::uintptr_t MapeaFijo(std::initializer_list<std::uintptr_t> direcciones, std::size_t tamano) {
  for (std::uintptr_t d : direcciones) {
    void* p = mmap(reinterpret_cast<void*>(d), tamano, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) continue;
    if (reinterpret_cast<std::uintptr_t>(p) == d) return d;
    munmap(p, tamano);  // an old kernel took the address as a hint only
  }
  return 0;
}

void Protege(const Variable& v, int proteccion) {
  if (v.soloLectura)
    mprotect(reinterpret_cast<void*>(v.direccion & ~(kPagina - 1)), kPagina, proteccion);
}

void LeeBytes(const Variable& v, unsigned char* bytes) {
  auto* p = reinterpret_cast<volatile unsigned char*>(v.direccion);
  for (std::size_t i = 0; i < Tamano(v.tipo); ++i) bytes[i] = p[i];
}

void PoneBytes(const Variable& v, const unsigned char* bytes) {
  Protege(v, PROT_READ | PROT_WRITE);
  auto* p = reinterpret_cast<volatile unsigned char*>(v.direccion);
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

const Region* BuscaRegion(const char* nombre) {
  for (const Region& r : g_regiones)
    if (r.nombre == nombre) return &r;
  return nullptr;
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

// Answers a command on a region; false when the command is not one of them.
bool OrdenDeRegion(const char* orden, const char* nombre, const char* valor, int n) {
  const bool bQuita = std::strcmp(orden, "unmap") == 0;
  const bool bPone = std::strcmp(orden, "map") == 0;
  const bool bProtege = std::strcmp(orden, "protect") == 0;
  if (!bQuita && !bPone && !bProtege) return false;
  const Region* r = n >= 2 ? BuscaRegion(nombre) : nullptr;
  if (!r) {
    std::printf("error unknown region\n");
    return true;
  }
  void* p = reinterpret_cast<void*>(r->base);
  bool bHecho = false;
  const char* respuesta = valor;
  if (bQuita) {
    bHecho = munmap(p, r->tamano) == 0;
    respuesta = "unmapped";
  } else if (bPone) {
    bHecho = MapeaFijo({r->base}, r->tamano) == r->base;
    respuesta = "mapped";
  } else {
    int proteccion = -1;
    if (n == 3 && std::strcmp(valor, "none") == 0) proteccion = PROT_NONE;
    if (n == 3 && std::strcmp(valor, "r") == 0) proteccion = PROT_READ;
    if (n == 3 && std::strcmp(valor, "rw") == 0) proteccion = PROT_READ | PROT_WRITE;
    bHecho = proteccion >= 0 && mprotect(p, r->tamano, proteccion) == 0;
  }
  if (bHecho)
    std::printf("%s %s\n", r->nombre.c_str(), respuesta);
  else
    std::printf("error %s %s\n", orden, r->nombre.c_str());
  return true;
}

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

  std::printf("pid %d\n", static_cast<int>(getpid()));
  for (const Variable& v : g_variables)
    std::printf("var %s %08" PRIXPTR " %c%s%s\n", v.nombre, v.direccion, v.tipo,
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
  if (imagen) g_regiones.push_back({"image", imagen, kPagina});
  for (const Region& r : g_regiones)
    std::printf("region %s %08" PRIXPTR " %zX\n", r.nombre.c_str(), r.base, r.tamano);
  std::printf("pointer heap %08" PRIXPTR " %zX\n", reinterpret_cast<std::uintptr_t>(&g_pMonton),
              kDesplazamientoMonton);
  const Modulo modulo = Ejecutable();
  std::printf("module %s %08" PRIXPTR "\n", modulo.nombre.c_str(), modulo.base);
  std::printf("ready\n");

  char linea[256];
  while (std::fgets(linea, sizeof linea, stdin)) {
    char orden[16] = {}, nombre[32] = {}, valor[64] = {};
    const int n = std::sscanf(linea, "%15s %31s %63s", orden, nombre, valor);
    if (n < 1) continue;
    if (std::strcmp(orden, "quit") == 0) break;
    if (OrdenDeRegion(orden, nombre, valor, n)) continue;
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
