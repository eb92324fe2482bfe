#!/usr/bin/env bash
# Writes the recorded sysfs trees next to this script, one folder per case (see README.md).
# Each tree copies the layout the kernel publishes: block/<name> links to the disk's folder
# below devices/, and the disk's `device` link to the device that carries it. The ':' of
# real device names is written as '-', so that the files can be checked out on any system.
set -euo pipefail
cd "$(dirname "$0")"
rm -rf sata_disk usb_stick nvme_with_partitions sd_reader_without_media mmc_cards loop_devices \
  virtio_and_memory_disks kernel_without_diskseq

put() { mkdir -p "$(dirname "$1")"; printf '%s\n' "$2" > "$1"; }
rawput() { mkdir -p "$(dirname "$1")"; printf "$2" > "$1"; }

# disk <case> <device dir below devices/> <name> <sectors> <removable> <diskseq|-> [device link target]
disk() {
  local c=$1 devdir=$2 name=$3 size=$4 rem=$5 seq=$6 devlink=${7:-}
  local d="$c/devices/$devdir/block/$name"
  [ "${devdir#virtual}" != "$devdir" ] && d="$c/devices/$devdir/$name"
  mkdir -p "$d" "$c/block"
  put "$d/size" "$size"; put "$d/removable" "$rem"; put "$d/hidden" 0; put "$d/ro" 0
  [ "$seq" != - ] && put "$d/diskseq" "$seq"
  [ -n "$devlink" ] && ln -s "$devlink" "$d/device"
  local rel=${d#$c/}
  ln -s "../$rel" "$c/block/$name"
}
# part <disk dir> <name> <number> <start> <size>
part() { put "$1/$2/partition" "$3"; put "$1/$2/start" "$4"; put "$1/$2/size" "$5"; }
scsi() { put "$1/vendor" "$2"; put "$1/model" "$3"; put "$1/type" "$4"; put "$1/rev" "$5"; }

# SATA disk with one partition, and a SATA DVD drive next to it.
c=sata_disk
ata=pci0000-00/0000-00-17.0/ata1/host0/target0-0-0/0-0-0-0
disk $c $ata sda 976773168 0 1 ../../../0-0-0-0
scsi $c/devices/$ata "ATA     " "Samsung SSD 860 " 0 "4B6Q"
rawput $c/devices/$ata/vpd_pg80 '\x00\x80\x00\x14     S3Z1NB0K123456A'
part $c/devices/$ata/block/sda sda1 1 2048 976771072
dvd=pci0000-00/0000-00-17.0/ata2/host1/target1-0-0/1-0-0-0
disk $c $dvd sr0 2097151 1 2 ../../../1-0-0-0
scsi $c/devices/$dvd "HL-DT-ST" "DVDRAM GH24NSD1 " 5 "LG00"

# USB stick with one partition.
c=usb_stick
usb=pci0000-00/0000-00-14.0/usb2/2-1
stor=$usb/2-1-1.0/host4/target4-0-0/4-0-0-0
disk $c $stor sdb 30031872 1 7 ../../../4-0-0-0
scsi $c/devices/$stor "SanDisk " "Cruzer Blade    " 0 "1.00"
put $c/devices/$usb/idVendor 0781; put $c/devices/$usb/idProduct 5567
put $c/devices/$usb/manufacturer " SanDisk'"; put $c/devices/$usb/product " Cruzer Blade"
put $c/devices/$usb/serial 4C530001230815117354
part $c/devices/$stor/block/sdb sdb1 1 32 30031840

# NVMe drive with two partitions; one partition also reached directly under block/, as
# /sys/class/block shows partitions.
c=nvme_with_partitions
ctl=pci0000-00/0000-00-1d.0/0000-3d-00.0/nvme/nvme0
d=$c/devices/$ctl/nvme0n1
mkdir -p $d $c/block
put $d/size 1000215216; put $d/removable 0; put $d/hidden 0; put $d/diskseq 3; put $d/ro 0
ln -s ../../nvme0 $d/device
ln -s ../devices/$ctl/nvme0n1 $c/block/nvme0n1
put $c/devices/$ctl/model "WDC PC SN730 SDBQNTY-512G-1001          "
put $c/devices/$ctl/serial "20296C801234        "
put $c/devices/$ctl/firmware_rev 11170101
part $d nvme0n1p1 1 2048 1048576
part $d nvme0n1p2 2 1050624 999162591
ln -s ../devices/$ctl/nvme0n1/nvme0n1p1 $c/block/nvme0n1p1

# USB card reader without a card in it.
c=sd_reader_without_media
usb=pci0000-00/0000-00-14.0/usb1/1-4
stor=$usb/1-4-1.0/host6/target6-0-0/6-0-0-0
disk $c $stor sdc 0 1 12 ../../../6-0-0-0
scsi $c/devices/$stor "Generic-" "SD/MMC          " 0 "1.00"
put $c/devices/$usb/idVendor 0bda; put $c/devices/$usb/idProduct 0158
put $c/devices/$usb/serial 000000001536

# Cards on an MMC host- an SD card, and an eMMC chip with its two boot areas.
c=mmc_cards
sd=pci0000-00/0000-00-1e.6/mmc_host/mmc0/mmc0-aaaa
disk $c $sd mmcblk0 62333952 0 5 ../../../mmc0-aaaa
put $c/devices/$sd/name SC32G; put $c/devices/$sd/type SD; put $c/devices/$sd/serial 0x1234abcd
part $c/devices/$sd/block/mmcblk0 mmcblk0p1 1 8192 62325760
emmc=platform/fe330000.mmc/mmc_host/mmc1/mmc1-0001
disk $c $emmc mmcblk1 61071360 0 4 ../../../mmc1-0001
disk $c $emmc mmcblk1boot0 8192 0 6 ../../../mmc1-0001
disk $c $emmc mmcblk1boot1 8192 0 8 ../../../mmc1-0001
put $c/devices/$emmc/name DG4032; put $c/devices/$emmc/type MMC; put $c/devices/$emmc/serial 0x5a6b7c8d

# Loop devices- attached to an image, not attached, attached to an empty file.
c=loop_devices
disk $c virtual/block loop0 6144 0 20
put $c/devices/virtual/block/loop0/loop/backing_file "/var/tmp/disk image.img"
put $c/devices/virtual/block/loop0/loop/offset 0
disk $c virtual/block loop1 0 0 21
disk $c virtual/block loop2 0 0 22
put $c/devices/virtual/block/loop2/loop/backing_file "/var/tmp/empty.img"

# A virtual machine's virtio disk next to memory disks and a device-mapper volume.
c=virtio_and_memory_disks
vio=pci0000-00/0000-00-02.0/virtio1
disk $c $vio vda 536870912 0 9 ../../../virtio1
printf '%s' 2196630649681010 > $c/devices/$vio/block/vda/serial
put $c/devices/$vio/vendor 0x1af4; put $c/devices/$vio/device 0x0002
disk $c virtual/block zram0 16777216 0 10
put $c/devices/virtual/block/zram0/disksize 8589934592
disk $c virtual/block ram0 131072 0 11
disk $c virtual/block dm-0 209715200 0 13
put $c/devices/virtual/block/dm-0/dm/name vg0-root

# A kernel before disk sequence numbers- no diskseq files anywhere.
c=kernel_without_diskseq
ata=pci0000-00/0000-00-1f.2/ata3/host2/target2-0-0/2-0-0-0
disk $c $ata sda 312581808 0 - ../../../2-0-0-0
scsi $c/devices/$ata "ATA     " "ST3160815AS     " 0 "3.AA"
usb=pci0000-00/0000-00-1d.7/usb1/1-3
stor=$usb/1-3-1.0/host5/target5-0-0/5-0-0-0
disk $c $stor sdb 7831552 1 - ../../../5-0-0-0
scsi $c/devices/$stor "Kingston" "DataTraveler 2.0" 0 "1.00"
put $c/devices/$usb/idVendor 0951; put $c/devices/$usb/serial 001CC0EC3480F9B1A7A5008B
disk $c virtual/block loop0 0 0 -
