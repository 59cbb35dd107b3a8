// Windows side is written with the cross build.
