// The .zmp file: what is written reads back the same; damaged or foreign files are refused
// with their reason and change nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pointers/archivo_zmp.h"
#include "pointers/punteros.h"
#include "pointers_comun.h"

namespace {

// A scan of a random target, rescanned once by value so that chains reach more than one
// end and survived two.
struct Archivado {
  Preparado p;
  CResultadosPunteros resultados;
};

std::unique_ptr<Archivado> Resultados(Vista eVista, bool bReescanea) {
  auto a = std::make_unique<Archivado>();
  const int nBytes = eVista == Vista::Bits32 ? 4 : 8;
  a->p = PreparaAleatorio({eVista, 41, 700, false}, 0x80, true, nBytes);
  auto proceso = a->p.o->Abre();
  PeticionPunteros peticion;
  peticion.ajustes.qwDestino = a->p.qwDestino;
  peticion.ajustes.qwMaxDesplazamiento = 0x80;
  peticion.ajustes.bNegativos = true;
  peticion.ajustes.nBytesPuntero = nBytes;
  peticion.ajustes.bSoloPrincipal = eVista == Vista::Bits32;
  peticion.ajustes.strPrincipal = eVista == Vista::Bits32 ? "libz.so#2" : "";
  EXPECT_EQ(
      EscaneaPunteros(*proceso, a->p.o->modulos, a->p.o->mapeos, peticion, a->resultados).eEstado,
      EstadoPunteros::Completa);
  if (bReescanea) {
    const std::uint32_t v = 0;  // the target and many other words hold 0
    PeticionReescaneo r;
    r.criterio.bPorValor = true;
    r.criterio.cTipo = '1';
    std::memcpy(r.criterio.valor, &v, 1);
    a->resultados.Reescanea(*proceso, a->p.o->modulos, r);
  }
  EXPECT_GT(a->resultados.GetCuenta(), 5u);
  return a;
}

void Iguales(const CResultadosPunteros& x, const CResultadosPunteros& y) {
  EXPECT_EQ(x.GetAjustes(), y.GetAjustes());
  EXPECT_EQ(x.GetModulos(), y.GetModulos());
  ASSERT_EQ(x.GetCuenta(), y.GetCuenta());
  const auto cx = TodasLasCadenas(x), cy = TodasLasCadenas(y);
  for (std::size_t i = 0; i < cx.size(); ++i) {
    EXPECT_EQ(cx[i].forma, cy[i].forma) << i;
    EXPECT_EQ(cx[i].nSupervivencias, cy[i].nSupervivencias) << i;
  }
}

TEST(PunterosArchivo, LoEscritoSeLeeIgual) {
  for (Vista eVista : {Vista::Bits64, Vista::Bits32}) {
    for (bool bReescanea : {false, true}) {
      auto a = Resultados(eVista, bReescanea);
      const std::vector<BYTE> bytes = EscribeZmp(a->resultados);
      CResultadosPunteros leidos;
      ASSERT_EQ(LeeZmp(bytes.data(), bytes.size(), leidos), FalloZmp::Ninguno);
      Iguales(a->resultados, leidos);
      EXPECT_EQ(EscribeZmp(leidos), bytes);
    }
  }
  // Empty results too.
  CResultadosPunteros vacios, leidos;
  const std::vector<BYTE> bytes = EscribeZmp(vacios);
  ASSERT_EQ(LeeZmp(bytes.data(), bytes.size(), leidos), FalloZmp::Ninguno);
  EXPECT_EQ(leidos.GetCuenta(), 0u);
}

TEST(PunterosArchivo, PorUnArchivoEnDisco) {
  auto a = Resultados(Vista::Bits64, true);
  const std::string strRuta =
      (std::filesystem::temp_directory_path() / ("punteros_" + std::to_string(::getpid()) + ".zmp"))
          .string();
  ASSERT_EQ(GuardaZmp(strRuta, a->resultados), FalloZmp::Ninguno);
  CResultadosPunteros leidos;
  ASSERT_EQ(CargaZmp(strRuta, leidos), FalloZmp::Ninguno);
  Iguales(a->resultados, leidos);
  std::filesystem::remove(strRuta);
  EXPECT_EQ(CargaZmp(strRuta, leidos), FalloZmp::NoAbre);
  EXPECT_EQ(CargaZmp(std::filesystem::temp_directory_path().string(), leidos), FalloZmp::NoAbre);
  EXPECT_EQ(leidos.GetCuenta(), a->resultados.GetCuenta());
}

std::uint32_t Crc32(const BYTE* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// The checksums of a file changed on purpose, made right again.
void Resella(std::vector<BYTE>& b) {
  const std::uint32_t nCuerpo = Crc32(b.data() + 32, b.size() - 32);
  std::memcpy(&b[24], &nCuerpo, 4);
  const std::uint32_t nCabecera = Crc32(b.data(), 28);
  std::memcpy(&b[28], &nCabecera, 4);
}

TEST(PunterosArchivo, DanadosOAjenosSeRechazanSinCambiarNada) {
  auto a = Resultados(Vista::Bits64, false);
  const std::vector<BYTE> bytes = EscribeZmp(a->resultados);
  // Results already there stay as they are.
  auto otros = Resultados(Vista::Bits32, false);
  const std::vector<CadenaPunteros> antes = TodasLasCadenas(otros->resultados);
  auto Rechaza = [&](const std::vector<BYTE>& b, FalloZmp eEsperado, const std::string& strQue) {
    EXPECT_EQ(LeeZmp(b.data(), b.size(), otros->resultados), eEsperado) << strQue;
    EXPECT_EQ(otros->resultados.GetCuenta(), antes.size()) << strQue;
  };
  // Cut anywhere: a strict prefix of the magic is a truncated file.
  for (std::size_t n = 1; n < bytes.size(); n += (n < 64 ? 1 : 7))
    Rechaza(std::vector<BYTE>(bytes.begin(), bytes.begin() + static_cast<long>(n)),
            FalloZmp::Danado, "cut at " + std::to_string(n));
  Rechaza({}, FalloZmp::Ajeno, "empty");
  // Any byte flipped after the magic.
  for (std::size_t i = 8; i < bytes.size(); ++i) {
    std::vector<BYTE> b = bytes;
    b[i] ^= 0x24;
    Rechaza(b, FalloZmp::Danado, "flip at " + std::to_string(i));
  }
  // Bytes added.
  std::vector<BYTE> largo = bytes;
  largo.push_back(0);
  Rechaza(largo, FalloZmp::Danado, "longer");
  // Foreign files.
  std::vector<BYTE> ajeno = bytes;
  ajeno[0] = 'X';
  Rechaza(ajeno, FalloZmp::Ajeno, "magic");
  const std::string strTexto = "[game+1000]+10\n";
  Rechaza(std::vector<BYTE>(strTexto.begin(), strTexto.end()), FalloZmp::Ajeno, "text");
  // A newer version with right checksums.
  std::vector<BYTE> nueva = bytes;
  nueva[8] = 2;
  Resella(nueva);
  Rechaza(nueva, FalloZmp::Nueva, "version 2");
  // Right checksums over contents that do not agree: the count of chains, a child past the
  // level below, a setting out of range.
  std::vector<BYTE> cuenta = bytes;
  cuenta.back() ^= 1;
  Resella(cuenta);
  Rechaza(cuenta, FalloZmp::Danado, "count");
  std::vector<BYTE> profundidad = bytes;
  profundidad[32 + 16] = 9;
  Resella(profundidad);
  Rechaza(profundidad, FalloZmp::Danado, "depth 9");
  std::vector<BYTE> puntero = bytes;
  puntero[32 + 17] = 5;
  Resella(puntero);
  Rechaza(puntero, FalloZmp::Danado, "pointer size");
  EXPECT_EQ(Textos(Formas(TodasLasCadenas(otros->resultados))), Textos(Formas(antes)));
}

}  // namespace
