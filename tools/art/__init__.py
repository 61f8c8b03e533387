"""The pictures of the cassette-deck editor.

layout    where the widgets lie (the editor's layout table) and picture sizes
raster    pixel arrays, noise, blurs, surfaces, filmstrips, the PNG writer
drawing   paths, shadows and lettering on cairo
controls  knobs, faders, switches, buttons, lamps, the preset label's texture
meters    the VU needle and face, the tape counter wheel
cassette  reels, tape pack, the ageing cassette, its stereo switch
deck      the background and the sticker
pictures  every file by catalogue, and the writer
"""
