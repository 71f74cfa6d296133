#!/usr/bin/env python3
"""Draws the program's pictures into resources/imagenes/ as PNG files.

Run it again after changing a drawing and commit the resulting files.
"""
import os
import struct
import zlib

CARPETA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "imagenes")

COLORES = {
    "K": (0, 0, 0, 255),
    "W": (255, 255, 255, 255),
    "G": (0, 255, 0, 255),
    "Y": (255, 255, 0, 255),
    "B": (0, 0, 128, 255),
    "S": (128, 128, 128, 255),
    ".": (0, 0, 0, 0),
}


def escribe_png(nombre, filas):
    """filas: list of rows of (r, g, b, a) tuples."""
    alto = len(filas)
    ancho = len(filas[0])
    crudo = b"".join(b"\x00" + b"".join(bytes(p) for p in fila) for fila in filas)

    def trozo(tipo, datos):
        return (struct.pack(">I", len(datos)) + tipo + datos +
                struct.pack(">I", zlib.crc32(tipo + datos) & 0xFFFFFFFF))

    cabecera = struct.pack(">IIBBBBB", ancho, alto, 8, 6, 0, 0, 0)
    with open(os.path.join(CARPETA, nombre), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + trozo(b"IHDR", cabecera) +
                trozo(b"IDAT", zlib.compress(crudo, 9)) + trozo(b"IEND", b""))


def de_dibujo(dibujo, escala=1):
    filas = []
    for linea in dibujo:
        fila = [COLORES[c] for c in linea for _ in range(escala)]
        filas.extend([fila] * escala)
    assert all(len(f) == len(filas[0]) for f in filas)
    return filas


CAJA = [
    "KKKKKKKKKKKK",
    "KWWWWWWWWWWK",
    "KWWWWWWWWWWK",
    "KWWWWWWWWWWK",
    "KWWWWWWWWWWK",
    "KWWWWWWWWWWK",
    "KWWWWWWWWWWK",
    "KWWWWWWWWWWK",
    "KWWWWWWWWWWK",
    "KWWWWWWWWWWK",
    "KWWWWWWWWWWK",
    "KKKKKKKKKKKK",
]

CARA = [
    "KKKKKKKKKKKK",
    "KWWWWWWWWWWK",
    "KWWWGGGGWWWK",
    "KWWGGGGGGWWK",
    "KWGGKGGKGGWK",
    "KWGGKGGKGGWK",
    "KWGGGGGGGGWK",
    "KWGKGGGGKGWK",
    "KWWGKKKKGWWK",
    "KWWWGGGGWWWK",
    "KWWWWWWWWWWK",
    "KKKKKKKKKKKK",
]

ICONO = [
    "................",
    ".....KKKKKK.....",
    "...KKGGGGGGKK...",
    "..KGGGGGGGGGGK..",
    ".KGGGKKGGKKGGGK.",
    ".KGGGKKGGKKGGGK.",
    "KGGGGKKGGKKGGGGK",
    "KGGGGGGGGGGGGGGK",
    "KGGGGGGGGGGGGGGK",
    "KGGKGGGGGGGGKGGK",
    ".KGGKGGGGGGKGGK.",
    ".KGGGKKKKKKGGGK.",
    "..KGGGGGGGGGGK..",
    "...KKGGGGGGKK...",
    ".....KKKKKK.....",
    "................",
]

# Letters of the logo, 6 x 9 cells.
LETRAS = {
    "Z": ["######", ".....#", "....##", "...##.", "..##..", ".##...", "##....", "#.....",
          "######"],
    "e": ["......", "......", "......", ".####.", "#....#", "######", "#.....", "#....#",
          ".####."],
    "l": ["..##..", "...#..", "...#..", "...#..", "...#..", "...#..", "...#..", "...#..",
          "..###."],
    "m": ["......", "......", "......", "##.##.", "#.#.#.", "#.#.#.", "#.#.#.", "#.#.#.",
          "#.#.#."],
    "o": ["......", "......", "......", ".####.", "#....#", "#....#", "#....#", "#....#",
          ".####."],
    "r": ["......", "......", "......", "#.###.", "##...#", "#.....", "#.....", "#.....",
          "#....."],
    "i": ["......", "..#...", "......", ".##...", "..#...", "..#...", "..#...", "..#...",
          ".###.."],
    "n": ["......", "......", "......", "#.###.", "##...#", "#....#", "#....#", "#....#",
          "#....#"],
}


def logo():
    ancho, alto, escala = 125, 36, 2
    fondo, letra, sombra, marco = COLORES["B"], COLORES["Y"], COLORES["K"], COLORES["S"]
    filas = [[fondo] * ancho for _ in range(alto)]
    for x in range(ancho):
        filas[0][x] = filas[alto - 1][x] = marco
    for y in range(alto):
        filas[y][0] = filas[y][ancho - 1] = marco
    texto = "Zelmorin"
    paso = 6 * escala + 2
    x0 = (ancho - (paso * len(texto) - 2)) // 2
    y0 = (alto - 9 * escala) // 2
    for desplazamiento, color in ((1, sombra), (0, letra)):
        for n, c in enumerate(texto):
            for fy, linea in enumerate(LETRAS[c]):
                for fx, punto in enumerate(linea):
                    if punto != "#":
                        continue
                    for dy in range(escala):
                        for dx in range(escala):
                            x = x0 + n * paso + fx * escala + dx + desplazamiento
                            y = y0 + fy * escala + dy + desplazamiento
                            filas[y][x] = color
    return filas


def invierte(filas):
    return [[(255 - r, 255 - g, 255 - b, a) for (r, g, b, a) in fila] for fila in filas]


def main():
    os.makedirs(CARPETA, exist_ok=True)
    escribe_png("134.png", de_dibujo(CAJA))
    escribe_png("135.png", de_dibujo(CARA))
    escribe_png("148.png", logo())
    escribe_png("153.png", invierte(logo()))
    escribe_png("128-16.png", de_dibujo(ICONO))
    escribe_png("128-32.png", de_dibujo(ICONO, 2))
    # The icon for the desktop's hicolor theme, installed with the program.
    os.makedirs(os.path.join(CARPETA, "hicolor"), exist_ok=True)
    for escala in (1, 2, 3, 4, 8, 16):
        lado = 16 * escala
        escribe_png(os.path.join("hicolor", "%d.png" % lado), de_dibujo(ICONO, escala))


if __name__ == "__main__":
    main()
