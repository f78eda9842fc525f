; Bank 5: the sound driver's start-up (4C4A-4C9D), the effect and tune requests with the voice set-up
; (4C9E-4E0A) and the per-update voice loop with the register flush (4E0B-4F5C). Voices never touch the sound
; registers: each layer writes its own register image and the flush copies what changed to the hardware.
	.include "hardware.inc"
	.include "variables.inc"
	.include "routines.inc"
	.include "sound.inc"

	.area _BANK05_SOUND_DRIVER (ABS)

	.org 0x54c4a
; func_05_4c4a (sound_startup): switches the sound unit on, fills the mirror with AAh so that the first flush
; writes every register, loads the start-up wave pattern, stops both layers and flushes; then restarts the
; four channels by setting bit 7 of NRx4 as the sound unit reads it back. Run once with interrupts off.
; Out: A = 24h; B, C, D, E, H, L and the flags changed.
sound_startup::
func_05_4c4a::
	ld	a,#0x80
	ldh	(NR52),a
	ld	a,#0x77
	ldh	(NR50),a
	ld	a,#0xff
	ldh	(NR51),a
	ld	hl,#effect_layer_volume
	ld	(hl+),a
	ld	(hl),a			; music_layer_volume
func_05_4c5b::
	ld	(wave_pattern_loaded),a
; A 16-bit count, as the WRAM clearing has it: keeps the wave load and the requests at 4C6C-4C7E.
	ld	hl,#sound_register_mirror
	ld	bc,#20
startup_mirror_fill:
	ld	a,#0xaa
	ld	(hl+),a
	dec	bc
	ld	a,b
	or	c
	jr	nz,startup_mirror_fill
	ld	hl,#startup_wave_pattern
	call	wave_load
	ld	a,#0xff
	call	tune_request		; 4C74
	ld	a,#0xff
	call	effect_request		; 4C79
	call	register_flush		; 4C7C
	ld	hl,#NR14
func_05_4c82::
	set	7,(hl)
	ld	hl,#NR24
	set	7,(hl)
	ld	hl,#NR34
	set	7,(hl)
	ld	hl,#NR44
	set	7,(hl)
	ld	a,#0x13
	ld	(sound_startup_marks),a
	ld	a,#0x24
	ld	(sound_startup_marks+1),a
	ret

; func_05_4c9e (effect_request): starts sound effect A, or stops every effect for FFh. A running effect that
; shares a channel with it and has a lower priority value refuses it (sharing voices met before that, from
; voice 3 down, stay stopped); otherwise the sharing voices stop. The effect's header entries go to the free
; effect voices, highest first; each carries the effect's whole mask and priority. Out: A, B, C, D, E, H, L
; and the flags changed.
effect_request::
func_05_4c9e::
	cp	#0xff
	jp	z,stop_all_effects
	ld	c,a
	ld	b,#0
	ld	hl,#effect_mask_table
	add	hl,bc
	ld	d,(hl)			; D = the effect's channels
	ld	hl,#effect_priority_table
	add	hl,bc
	ld	e,(hl)			; E = its priority
	ld	a,(effect_channel_mask)
	and	a
	jr	z,effect_assign
	and	d
	jr	z,effect_assign
	ld	b,#4
effect_conflict:
	dec	b
	ld	a,#<effect_voice_mask
	add	a,b
	ld	l,a
	ld	h,#>effect_voice_mask
	ld	a,(hl)
	and	d
	jr	z,effect_conflict_next
	ld	hl,#effect_voice_priority
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	cp	e
	ret	c			; a running effect of lower value: refused
	ld	hl,#voice_length
	ld	a,l
	add	a,b
	ld	l,a
	ld	(hl),#0			; voice stopped; its mask and priority go at the next update
effect_conflict_next:
	ld	a,b
	and	a
	jr	nz,effect_conflict
; B = 0 on both paths; explicit loads keep the voice set-up call at 4CFD.
effect_assign:
	ld	a,d
	ld	(effect_request_mask),a
	ld	b,#0
	ld	hl,#effect_header_table
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a			; HL = the effect's header
	push	de			; E = priority
	ld	d,h
	ld	e,l			; DE = its count byte, in front of entry 0
	ld	a,(hl)
	pop	hl
	ld	h,a
	push	hl			; H = entries left, L = priority
	ld	bc,#3
effect_voice:
	ld	a,#<voice_length
	add	a,c
	ld	l,a
	ld	h,#>voice_length
	ld	a,(hl)
	and	a
	jr	nz,effect_next
	call	voice_setup		; 4CFD
; The priority is read back through the stack pointer; the offset byte at 4D01 is read from the ROM.
	ldhl	sp,#0
	ld	a,(hl+)
	dec	(hl)			; one entry fewer (Z: none left)
	ld	hl,#effect_voice_priority
	add	hl,bc
	ld	(hl),a
	ld	a,(effect_request_mask)
	ld	hl,#effect_voice_mask
	add	hl,bc
	ld	(hl),a
	jr	z,effect_started
effect_next:
	ld	a,c
	and	a
	jr	z,effect_started
	dec	c
	jr	effect_voice
effect_started:
	pop	hl

; func_05_4d1b (effect_mask_rebuild): effect_channel_mask = the OR of effect_voice_mask of voices 0-3.
; Out: A = B = the mask, C = 0, HL = DECEh.
effect_mask_rebuild::
func_05_4d1b::
	ld	hl,#effect_voice_mask
	ld	bc,#4
mask_rebuild_voice:
	ld	a,(hl+)
	or	b
	ld	b,a
	dec	c
	jr	nz,mask_rebuild_voice
	ld	a,b
	ld	(effect_channel_mask),a
	ret

; func_05_4d2c (stop_all_effects): effect voices 3-0 stopped and freed (length 0, mask 0, priority FFh), the
; effect image set to the default image. effect_channel_mask stays until the next update rebuilds it.
; Out: A = 0, C = 0, DE = DE2Eh, HL = 4D67h.
stop_all_effects::
func_05_4d2c::
	ld	hl,#voice_length+3
	ld	c,#4
stop_effect_voice:
	ld	(hl),#0
	ld	a,l
	add	a,#effect_voice_mask - voice_length
	ld	l,a
	ld	(hl),#0
	add	a,#effect_voice_priority - effect_voice_mask
	ld	l,a
	ld	(hl),#0xff
	sub	a,#effect_voice_priority - voice_length + 1
	ld	l,a
	dec	c
	jr	nz,stop_effect_voice
	ld	hl,#sound_default_image
	ld	de,#sound_effect_image
	ld	c,#20
stop_effects_copy:
	ld	a,(hl+)
	ld	(de),a
	inc	de
	dec	c
	jr	nz,stop_effects_copy
	ret

; sound_default_image (4D53): a stopped layer's registers: square duty 50 %, channels 1, 2 and 4 with their
; DACs off, channel 3's DAC on at output level 0, so that a restarted wave keeps running silently. The last
; six bytes (4D61-4D66) are zeros, which decode as NOPs into the voice set-up.
	.db	0x00, 0x80, 0x00, 0x00, 0x00	; NR10-NR14
	.db	0x00				; FF15
	.db	0x80, 0x00, 0x00, 0x00		; NR21-NR24
	.db	0x80, 0x00, 0x00, 0x00, 0x00	; NR30-NR34
	.db	0x00				; FF1F
	.db	0x00, 0x00, 0x00, 0x00		; NR41-NR44

; func_05_4d67 (voice_setup): sets voice C (B = 0) up from the header entry after DE: base note 24h, gate,
; volume, script record, length set and pitch table 0, its sequence stack top, the sequence address and the
; channel (channel code / 4 through channel_offset_table), length 1 and release 1. The second script's wait,
; position and stack stay as they are. Out: DE = the entry's last byte; BC preserved; A, H, L, flags changed.
voice_setup::
func_05_4d67::
	ld	hl,#voice_base_note
	add	hl,bc
	ld	(hl),#0x24
	xor	a
	ld	hl,#voice_gate
	add	hl,bc
	ld	(hl),a
	ld	hl,#voice_volume
	add	hl,bc
	ld	(hl),a
	ld	hl,#voice_script_record
	add	hl,bc
	ld	(hl),a
	ld	hl,#voice_length_set
	add	hl,bc
	ld	(hl),a
	ld	hl,#voice_pitch_table
	add	hl,bc
	ld	(hl),a
	ld	hl,#seq_stack_tops
	add	hl,bc
	ld	a,(hl)
	ld	hl,#voice_seq_sp
	add	hl,bc
	ld	(hl),a
	inc	de
	ld	a,(de)
	ld	hl,#voice_seq_ptr
	add	hl,bc
	ld	(hl),a
	inc	de
	ld	a,(de)
	ld	hl,#voice_seq_ptr+8
	add	hl,bc
	ld	(hl),a
	inc	de
	ld	a,(de)
	sra	a
	sra	a			; code / 4, taken unsigned
	ld	hl,#channel_offset_table
	add	a,l
	ld	l,a
	jr	nc,setup_channel
	inc	h
setup_channel:
	ld	a,(hl)
	ld	hl,#voice_channel
	add	hl,bc
	ld	(hl),a
	ld	a,#1
	ld	hl,#voice_length
	add	hl,bc
	ld	(hl),a
	ld	hl,#voice_release
	add	hl,bc
	ld	(hl),a
	ret

	.org 0x54dc0
; channel_offset_table: register offset of channel codes 0, 4, 8, 0Ch; the fifth byte is a NOP in front of
; the tune request (4DC3 decodes as RRCA).
	.db	0x00, 0x05, 0x0a, 0x0f, 0x00

; func_05_4dc5 (tune_request): stops the music voices, sets the music image to the default image and, unless A
; is FFh, sets up to four music voices (7 down to 4) from tune A's header. Out: A, B, C, D, E, H, L and the
; flags changed.
tune_request::
func_05_4dc5::
	push	af
	xor	a
	ld	hl,#voice_length+4
	ld	(hl+),a
	ld	(hl+),a
	ld	(hl+),a
	ld	(hl+),a
; A 16-bit count, as the start-up's mirror fill: keeps the voice loop at 4DF3.
	ld	hl,#sound_default_image
	ld	de,#sound_music_image
	ld	bc,#20
tune_image_copy:
	ld	a,(hl+)
	ld	(de),a
	inc	de
	dec	bc
	ld	a,b
	or	c
	jr	nz,tune_image_copy
	pop	af
	cp	#0xff
	ret	z
	ld	c,a			; B = 0 after the copy
	ld	hl,#tune_table
	add	hl,bc
	add	hl,bc
	ld	a,(hl+)
	ld	h,(hl)
	ld	l,a			; HL = the tune's header
	ld	d,h
	ld	e,l
	ld	h,(hl)
	push	hl			; H = entries left
	ld	bc,#7
tune_voice:
	ld	hl,#voice_length
	add	hl,bc
	ld	a,(hl)
	and	a
	jr	nz,tune_next
	call	voice_setup		; 4DFB
	pop	hl
	dec	h
	push	hl
	jr	z,tune_done
tune_next:
	dec	c
	ld	a,c
	cp	#3
	jr	nz,tune_voice
tune_done:
	pop	hl
	ret

; func_05_4e0b (sound_update): once per frame from the VBlank or timer handler. Each active voice, 7 down to
; 0, runs its sequence step, its release countdown and its second-script step on its layer's image; then the
; free effect voices give up their channels and the flush writes what changed. Out: A, B, C, D, E, H, L and
; the flags changed.
sound_update::
func_05_4e0b::
	ld	b,#8
sound_update_voices::
func_05_4e0d::
	dec	b
	ld	hl,#voice_length
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	and	a
	jr	z,update_next
func_05_4e18::
	ld	a,#EFFECT_IMAGE_LOW
	bit	2,b
	jr	z,update_layer
	ld	a,#MUSIC_IMAGE_LOW
update_layer:
	ld	(layer_image_offset),a
	ld	a,l
	add	a,#voice_seq_ptr - voice_length
	ld	l,a
	ld	e,(hl)
	ld	a,l
	add	a,#8
	ld	l,a
	ld	d,(hl)			; DE = voice_seq_ptr
	push	hl
	call	sequence_step
	pop	hl
	ld	(hl),d
	ld	a,l
	sub	a,#8
	ld	l,a
	ld	(hl),e
	push	hl
	call	release_countdown
	pop	hl
	ld	a,l
	add	a,#voice_script_ptr - voice_seq_ptr
	ld	l,a
	ld	e,(hl)
	ld	a,l
	add	a,#8
	ld	l,a
	ld	d,(hl)			; DE = voice_script_ptr, read after the sequence step may have set it
	push	hl
	call	script_step
	pop	hl
	ld	(hl),d
	ld	a,l
	sub	a,#8
	ld	l,a
	ld	(hl),e
update_next:
	ld	a,b
	and	a
	jr	nz,sound_update_voices
; The effect voices that are free now give up their channels before the flush.
	ld	b,#4
update_release_voice:
	dec	b
	ld	hl,#voice_length
	ld	a,l
	add	a,b
	ld	l,a
	ld	a,(hl)
	and	a
	jr	nz,update_release_next
	ld	a,l
	add	a,#effect_voice_mask - voice_length
	ld	l,a
	ld	(hl),#0
	ld	a,l
	add	a,#effect_voice_priority - effect_voice_mask
	ld	l,a
	ld	(hl),#0xff
update_release_next:
	ld	a,b
	and	a
	jr	nz,update_release_voice
	call	effect_mask_rebuild	; 4E73, then on into the flush

; func_05_4e76 (register_flush): channel by channel (1, 2, 3, 4), the image of the layer that owns the channel
; is compared with the mirror; a differing register is written to the mirror and then to the hardware, in
; ascending order. A channel of 1, 2 and 4 whose NRx2 was written is restarted by one more NRx4 write with bit
; 7 set (the mirror keeps the value without it). NR51 is written last, in every flush. Each pass notes NRx2
; as the mirror had it before the pass: the mirror changed exactly when the register was written.
; Out: A, B, C, D, E, H, L and the flags changed.
register_flush::
func_05_4e76::
	ld	a,(sound_register_mirror+0x02)	; NR12 before the pass
	push	af
	ld	de,#sound_music_image+0x00
	ld	a,(effect_channel_mask)
	rrca				; bit 0: channel 1
	jr	nc,flush_1_image
	ld	de,#sound_effect_image+0x00
flush_1_image:
	ld	hl,#sound_register_mirror+0x00
	ld	bc,#0x0510
flush_1_register:
	ld	a,(de)
	cp	(hl)
	jr	z,flush_1_same
	ld	(hl),a
	ldh	(c),a
flush_1_same:
	inc	de
	inc	hl
	inc	c
	dec	b
	jr	nz,flush_1_register
	pop	af
	ld	hl,#sound_register_mirror+0x02
	cp	(hl)
	jr	z,flush_2
	ld	a,(sound_register_mirror+0x04)
	or	#0x80
	ldh	(NR14),a
flush_2:
	ld	a,(sound_register_mirror+0x07)	; NR22 before the pass
	push	af
	ld	de,#sound_music_image+0x06
	ld	a,(effect_channel_mask)
	bit	1,a
	jr	z,flush_2_image
	ld	de,#sound_effect_image+0x06
flush_2_image:
	ld	hl,#sound_register_mirror+0x06
	ld	bc,#0x0416
flush_2_register:
	ld	a,(de)
	cp	(hl)
	jr	z,flush_2_same
	ld	(hl),a
	ldh	(c),a
flush_2_same:
	inc	de
	inc	hl
	inc	c
	dec	b
	jr	nz,flush_2_register
	pop	af
	ld	hl,#sound_register_mirror+0x07
	cp	(hl)
	jr	z,flush_3
	ld	a,(sound_register_mirror+0x09)
	or	#0x80
	ldh	(NR24),a
flush_3:
	ld	de,#sound_music_image+0x0a
	ld	a,(effect_channel_mask)
	bit	4,a
	jr	z,flush_3_image
	ld	de,#sound_effect_image+0x0a
flush_3_image:
	ld	hl,#sound_register_mirror+0x0a
	ld	b,#5			; C = 1Ah, left by channel 2's pass
flush_3_register:
	ld	a,(de)
	cp	(hl)
	jr	z,flush_3_same
	ld	(hl),a
	ldh	(c),a
flush_3_same:
	inc	de
	inc	hl
	inc	c
	dec	b
	jr	nz,flush_3_register
; Channel 3 has no restart; two NOPs keep channel 4's pass at 4EF7.
	nop
	nop
	ld	a,(sound_register_mirror+0x11)	; NR42 before the pass
	push	af
	ld	de,#sound_music_image+0x10
	ld	a,(effect_channel_mask)
	bit	3,a
	jr	z,flush_4_image
	ld	de,#sound_effect_image+0x10
flush_4_image:
	ld	hl,#sound_register_mirror+0x10
	ld	bc,#0x0420
flush_4_register:
	ld	a,(de)
	cp	(hl)
	jr	z,flush_4_same
	ld	(hl),a
	ldh	(c),a
flush_4_same:
	inc	de
	inc	hl
	inc	c
	dec	b
	jr	nz,flush_4_register
	pop	af
	ld	hl,#sound_register_mirror+0x11
	cp	(hl)
	jr	z,flush_panning
	ld	a,(sound_register_mirror+0x13)
	or	#0x80
	ldh	(NR44),a
flush_panning:
	ld	a,(effect_channel_mask)
	ld	c,a
	ld	a,(music_panning)
	bit	0,c
	jr	z,flush_panning_1
	ld	a,(effect_panning)
flush_panning_1:
	ld	b,a
	ld	a,(music_panning+1)
	bit	1,c
	jr	z,flush_panning_2
	ld	a,(effect_panning+1)
flush_panning_2:
	or	b
	ld	b,a
	ld	a,(music_panning+2)
	bit	4,c
	jr	z,flush_panning_3
	ld	a,(effect_panning+2)
flush_panning_3:
	or	b
	ld	b,a
	ld	a,(music_panning+3)
	bit	3,c
	jr	z,flush_panning_4
	ld	a,(effect_panning+3)
flush_panning_4:
	or	b
	ldh	(NR51),a
	ret
