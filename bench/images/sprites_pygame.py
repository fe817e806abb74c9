"""The peer of the sprites benchmarks: pygame's RenderUpdates group moving
the same number of sprites over the same size of picture. Headless (SDL's
dummy video driver) by default; with --window in a window of that size
through SDL's x11 driver, whose updates put the changed rectangles through
MIT-SHM and then wait for the server (XSync) once a frame. Prints the
fastest and the median frame in microseconds, and the processor time of
the median frame (by processor time): one frame moves every sprite by a
pixel, clears the group from the background, draws it and updates the
display with the changed rectangles.

    sprites_pygame.py WIDTH HEIGHT SPRITES SIZE FRAMES [--window]
"""
import os
import random
import sys
import time

WINDOW = "--window" in sys.argv[1:]
if WINDOW:
    os.environ["SDL_VIDEODRIVER"] = "x11"
    # SDL's own X11 frame buffer, not a texture through a software OpenGL
    # renderer it may pick on Xvfb.
    os.environ["SDL_FRAMEBUFFER_ACCELERATION"] = "0"
    os.environ["SDL_VIDEO_WINDOW_POS"] = "0,0"
else:
    os.environ["SDL_VIDEODRIVER"] = "dummy"
os.environ["PYGAME_HIDE_SUPPORT_PROMPT"] = "1"
import pygame  # noqa: E402


def main():
    width, height, count, size, frames = (int(v) for v in sys.argv[1:6])
    pygame.init()
    screen = pygame.display.set_mode((width, height), 0, 32)
    rng = random.Random(11)
    background = pygame.Surface((width, height)).convert()
    for _ in range(200):
        background.fill((rng.randrange(256), rng.randrange(256), rng.randrange(256)),
                        (rng.randrange(width), rng.randrange(height), rng.randrange(1, 300), rng.randrange(1, 300)))
    screen.blit(background, (0, 0))
    pygame.display.flip()
    group = pygame.sprite.RenderUpdates()
    sprites = []
    for _ in range(count):
        s = pygame.sprite.Sprite()
        # A ball on a clear key colour, as the sprites of the benchmark.
        s.image = pygame.Surface((size, size)).convert()
        s.image.fill((255, 0, 255))
        pygame.draw.circle(s.image, (rng.randrange(256), rng.randrange(256), 40), (size // 2, size // 2), size // 2)
        s.image.set_colorkey((255, 0, 255))
        s.rect = s.image.get_rect(topleft=(rng.randrange(width - size - 2), rng.randrange(height - size)))
        sprites.append(s)
        group.add(s)
    pygame.display.update(group.draw(screen))
    times = []
    step = 1
    warm = 5 if WINDOW else 0  # the first frames fault the window's pages in
    for f in range(frames + warm):
        t0, c0 = time.perf_counter(), time.process_time()
        group.clear(screen, background)
        for s in sprites:
            s.rect.x += step
        pygame.display.update(group.draw(screen))
        if f >= warm:
            times.append((time.perf_counter() - t0, time.process_time() - c0))
        step = -step
    wall = sorted(t[0] for t in times)
    cpu = sorted(t[1] for t in times)
    print("%.1f %.1f %.1f" % (wall[0] * 1e6, wall[len(wall) // 2] * 1e6, cpu[len(cpu) // 2] * 1e6))


main()
