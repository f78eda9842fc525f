; Bank 5, 4ABE-4B39: the start-up's bank-5 routines, called from the home bank's start-up with interrupts off
; and bank 5 mapped: the copy of the OAM DMA routine into HRAM with its image, the clearing of WRAM and the
; HRAM flag bytes with the start values, and the unpacking of the sound driver's table. The compressed table
; at 4B3A-4C49 is data (guest/data/tables); the sound start-up at 4C4A follows it.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"

	.area _BANK05_STARTUP (ABS)

	.org 0x54abe
; func_05_4abe (copy_oam_dma_routine): the 10 bytes of 4ACC to FF80-FF89 through LD (FF00+C),A: C from 80h,
; B = 10 counting down, HL walking the image. Out: B = 0, C = 8Ah, HL = 4AD6h.
copy_oam_dma_routine::
func_05_4abe::
	ld	c,#<oam_dma_routine
	ld	b,#10
	ld	hl,#oam_dma_image
copy_oam_dma_byte:
	ld	a,(hl+)
	ldh	(c),a
	inc	c
	dec	b
	jr	nz,copy_oam_dma_byte
	ret

; func_05_4acc (oam_dma_image): the OAM DMA routine the VBlank handler calls at FF80: DMA from C000
; (shadow_oam), then 40 rounds of DEC A / JR NZ (16 cycles each), which cover the 640 cycles of the transfer
; while only HRAM may be read, and RET. Run here it would copy from ROM; nothing calls it here.
oam_dma_image::
func_05_4acc::
	ld	a,#>shadow_oam
	ldh	(DMA),a
	ld	a,#40
oam_dma_wait:
	dec	a
	jr	nz,oam_dma_wait
	ret

; func_05_4ad6 (clear_memory): WRAM C000-DFFF and HRAM FF8A-FF96 to 0, then the start values in this order:
; view_origin 1, 1; actor_speed 1; probe_point 30h, 00h; oam_prev_fill FFh (all sprites hidden);
; pending_tune_id FFh (none); FF97 = 0 through HL, which the HRAM loop leaves there (the lowest byte of the
; stack area); bgp_shadow E4h; obp_shadow D0h; frame_flags C0h (joypad read off, frame pending);
; state_flags_a 0; joypad_edge_mask 0Ch (Start and Select only when they go down); level4_areas_pending 1;
; rng_state 1, 2, 3. FF80-FF89 and the stack above FF97 are left alone, so it returns normally.
; The loops reload A = 0 with LD A,0 and the two HRAM flags are stored through absolute addresses: these fill
; 4AD6-4B2F exactly. Out: A = 03h, HL = D031. The stray entry at 4AD8 decodes the operand byte C0h (RET NZ)
; into 4AD9.
clear_memory::
func_05_4ad6::
	ld	hl,#0xc000
clear_wram:
	ld	a,#0x00
	ld	(hl+),a
	ld	a,#0xe0
	cp	h
	jr	nz,clear_wram
	ld	hl,#lcdc_shadow
clear_hram:
	ld	a,#0x00
	ld	(hl+),a
	ld	a,l
	cp	#<(block_fill_flags+1)
	jr	nz,clear_hram
	ld	a,#1
	ld	(view_origin),a
	ld	(view_origin+1),a
	ld	(actor_speed),a
	ld	a,#0x30
	ld	(probe_point),a
	xor	a
	ld	(probe_point+1),a
	ld	a,#0xff
	ld	(oam_prev_fill),a
	ld	(pending_tune_id),a
	xor	a
	ld	(hl),a			; FF97
	ld	a,#0xe4
	ld	(bgp_shadow),a
	ld	a,#0xd0
	ld	(obp_shadow),a
	ld	a,#0xc0
	ld	(frame_flags),a
	xor	a
	ld	(state_flags_a),a
	ld	a,#0x0c
	ld	(joypad_edge_mask),a
	ld	a,#1
	ld	(level4_areas_pending),a
	ld	hl,#rng_state
	ld	(hl+),a
	inc	a
	ld	(hl+),a
	inc	a
	ld	(hl),a
	ret

	.org 0x54b30
; func_05_4b30 (unpack_sound_table): decompresses the stream at 4B3A into sound_ram_table (DC00) through the
; home-bank decompressor and decomp_emit_routine, which the start-up has written; returns what the
; decompressor returns. The stray entry at 4B31 decodes the operand bytes LD A,(HL-), LD C,E into 4B33.
unpack_sound_table::
func_05_4b30::
	ld	hl,#0x4b3a
	ld	de,#sound_ram_table
	call	decompress
	ret
